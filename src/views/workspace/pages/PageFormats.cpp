/*
 * Turns counts, learning rates and model identities into the texts the pages show, with no state
 * of its own.
 */
#include "views/workspace/pages/PageFormats.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace parvel::PageFormats {

QString wholeNumber(qint64 value) { return QLocale().toString(value); }

QString tokenCount(qint64 value) { return wholeNumber(value) % u" tokens"_s; }

QString plainNumber(qint64 value) { return QString::number(value); }

QString learningRate(double value)
{
    // The shortest form avoids padding: 0.0001 gives four decimals, not the six that 'f' has by
    // default.
    return QLocale().toString(value, 'f', QLocale::FloatingPointShortest);
}
std::optional<QString> modelIdentityLine(const std::optional<ModelIdentity> &identity)
{
    if (!identity || !identity->isValid())
        return std::nullopt;
    return identity->repository().value_or(u"Local model"_s);
}

} // namespace parvel::PageFormats
