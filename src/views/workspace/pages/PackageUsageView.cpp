/*
 * Explains how to use an exported package and shows the notes stored inside it. The constructor
 * builds the fixed steps and a hidden disclosure for the notes. setPackagePath() reads USAGE.md
 * from the given folder through usageNotes() and reveals the disclosure only if that yields text.
 * Any failure to read the notes just leaves them out; the fixed steps stay.
 */
#include "views/workspace/pages/PackageUsageView.h"

#include "design/ParvelCard.h"
#include "design/ParvelDisclosure.h"
#include "views/workspace/pages/PageWidgets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QStringDecoder>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace parvel {

using namespace ParvelDesign;

namespace {

// USAGE.md is a page of notes; anything far larger is not one.
constexpr qint64 usageNotesLimit = 256 * 1024;

} // namespace

std::optional<QString> PackageUsageView::usageNotes(const QString &packagePath)
{
    // QDir takes an empty path as the working directory, so without this test an unrelated
    // USAGE.md there could be shown.
    if (packagePath.isEmpty())
        return std::nullopt;
    const QFileInfo info(QDir(packagePath).filePath(u"USAGE.md"_s));
    // isFile() follows symbolic links and is true for a link to a file, so links need their own
    // test. The size is checked before opening, which spares reading a huge file.
    if (!info.isFile() || info.isSymLink() || info.size() > usageNotesLimit)
        return std::nullopt;
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The file can grow after the size check, so the read is bounded as well. Asking for one byte
    // more than the limit tells the cases apart: 262144 bytes are accepted, and a result of 262145
    // means the file is too large.
    const QByteArray bytes = file.read(usageNotesLimit + 1);
    if (bytes.size() > usageNotesLimit)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    // The decoder replaces invalid bytes instead of failing, so the error flag has to be read
    // after decode(). Notes of white space alone count as missing.
    if (decoder.hasError() || text.trimmed().isEmpty())
        return std::nullopt;
    return text.trimmed();
}

PackageUsageView::PackageUsageView(QWidget *parent)
    : QWidget(parent)
    , m_commandGroup(nullptr)
    , m_command(PageWidgets::verbatimText(QString(), TextStyle::callout))
{
    setObjectName(u"package-usage"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new ParvelCard(u"Use your exported adapter"_s,
        u"A package is not a standalone app or a complete base model"_s, u"terminal"_s, nullptr,
        this);
    outer->addWidget(card);
    // Takes up spare height below the card, so the card is not stretched.
    outer->addStretch(1);
    QVBoxLayout *body = card->contentLayout();
    body->setSpacing(12);

    const QFont text = ParvelDesign::font(TextStyle::body);
    body->addWidget(PageWidgets::wrappedText(
        u"1. Keep the package folder intact. Its USAGE.md, written by the engine that made the "
        u"package, says how to load the adapter and how to verify the package files."_s,
        text, canvasInk(), card));
    body->addWidget(PageWidgets::wrappedText(
        u"2. The exact base model is required separately: match package.json \u2192 "
        u"provenance \u2192 model_identity, including its revision or local content hash."_s,
        text, canvasInk(), card));
    body->addWidget(PageWidgets::wrappedText(
        u"3. Load that local base model together with the package\u2019s adapter/ folder. "
        u"Review the model\u2019s license and formatting requirements before running your own "
        u"prompt."_s,
        text, canvasInk(), card));

    m_commandGroup = new ParvelDisclosure(u"Package usage notes (USAGE.md)"_s, u"terminal"_s, nullptr, card);
    m_commandGroup->setObjectName(u"package-usage-command"_s);
    // The label was made without a parent in the initialiser list, before the disclosure existed;
    // from here on the disclosure owns it.
    m_command->setParent(m_commandGroup);
    m_command->setObjectName(u"package-usage-command-text"_s);
    m_commandGroup->contentLayout()->addWidget(m_command);
    // Hidden until a package with readable notes is shown.
    m_commandGroup->hide();
    body->addWidget(m_commandGroup);

    QLabel *dataNote = PageWidgets::wrappedText(
        u"A test prompt does not reproduce the recorded evaluation. Preserve the original "
        u"project, dataset, token settings and suite for reproducible comparisons. The package "
        u"does not include the dataset files or the base model, but its adapter stores the "
        u"training examples it learned: share the package only where the training data may "
        u"go."_s,
        ParvelDesign::font(TextStyle::callout), canvasMuted(), card);
    dataNote->setObjectName(u"package-usage-data-note"_s);
    body->addWidget(dataNote);
}

void PackageUsageView::setPackagePath(const QString &path)
{
    // m_packagePath starts without a value, which differs from every string, so the first call is
    // never skipped, not even with an empty path.
    if (m_packagePath == path)
        return;
    // Remembered whether or not the notes can be read, so a failed read is not repeated at each
    // refresh for the same folder.
    m_packagePath = path;
    const std::optional<QString> notes = usageNotes(path);
    // Emptied when there are no notes, so those of the previous package do not stay in the hidden
    // label.
    m_command->setText(notes.value_or(QString()));
    m_commandGroup->setVisible(notes.has_value());
}

} // namespace parvel
