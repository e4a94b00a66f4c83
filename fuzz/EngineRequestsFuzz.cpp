// Hands arbitrary request lines to the reference engine's request handling, as it reads them
// from standard input, and checks that every frame it writes back is one line of JSON that the
// application's own reader takes.
//
// The engine acts on the paths a request names. So that no mutated request writes outside the
// fuzzer's own scratch folder, a line is served only when every string in it that could be a
// path is relative (resolved in the scratch folder, the working directory) or lies inside that
// folder; a line the application's reader cannot decode is served only when it holds no "/"
// and no escape at all.
#include "EngineSession.h"
#include "engine/ProtocolFrame.h"
#include "model/JSONValue.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

QString &scratch()
{
    static QString path;
    return path;
}

bool staysInScratch(const parvel::JSONValue &value, int depth = 0)
{
    if (depth > 64)
        return false;
    if (const QString *text = value.asString()) {
        if (text->startsWith(u'~'))
            return false;
        if (!text->startsWith(u'/') && !text->contains(QStringLiteral("..")))
            return true;
        const QString clean = QDir::cleanPath(*text);
        return clean.startsWith(scratch() + u'/') && !text->contains(QStringLiteral(".."));
    }
    if (const auto *array = value.asArray()) {
        for (const parvel::JSONValue &item : *array) {
            if (!staysInScratch(item, depth + 1))
                return false;
        }
    }
    if (const auto *object = value.asObject()) {
        for (const auto &[key, member] : *object) {
            if (!staysInScratch(member, depth + 1))
                return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/parvel-fuzz-engine-XXXXXX"));
    if (!folder.isValid())
        std::abort();
    scratch() = QDir(folder.path()).canonicalPath();
    QDir::setCurrent(scratch());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray line(reinterpret_cast<const char *>(data), qsizetype(size));
    if (line.contains('\n'))
        return 0; // the engine reads one line at a time
    if (const auto request = parvel::JSONValue::fromJsonBytes(line)) {
        if (!staysInScratch(*request))
            return 0;
    } else if (line.contains('/') || line.contains('\\')) {
        return 0;
    }
    qv::serveRequestLine(line, [](const QByteArray &frame) {
        if (!frame.endsWith('\n') || frame.count('\n') != 1)
            std::abort();
        if (!parvel::ProtocolFrame::decode(QByteArrayView(frame).chopped(1)))
            std::abort();
    });
    return 0;
}
