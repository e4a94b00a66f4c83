/*
 * Builds a fixed-size help dialog from static text: a header with a Done button above a scrolling
 * column of explanations and examples. Small helpers in the constructor append headings,
 * paragraphs and example blocks to that column, so the order of the calls is the reading order.
 * The dialog reads no workspace state and reports no choice; closing it is its only action.
 */
#include "views/workspace/pages/DatasetFormatHelp.h"

#include "views/workspace/pages/PageWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace parvel {

using namespace ParvelDesign;

namespace {

// One example line on a softly filled, rounded block.
QWidget *exampleBlock(const QString &line, QWidget *parent)
{
    // The block is the parent of both its layout and the text, so one pointer is enough for the
    // caller to place and own the whole example.
    auto *block = new PageWidgets::FilledBlock(canvasInk(), parent);
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(PageWidgets::verbatimText(line, TextStyle::callout, block));
    return block;
}

// Replaces the label's interaction flags and returns the same label, so that the call can be
// wrapped around a new label inside addWidget().
QLabel *selectable(QLabel *label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

} // namespace

DatasetFormatHelp::DatasetFormatHelp(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"dataset-format-help"_s);
    setWindowTitle(u"Prepare your dataset"_s);
    applyCanvas(this);
    // The size does not follow the content. Text that needs more height is reached through the
    // scroll area below.
    setFixedSize(610, 580);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);

    auto *header = new QHBoxLayout;
    header->addWidget(plainLabel(u"Prepare your dataset"_s,
        ParvelDesign::font(TextStyle::title2, QFont::DemiBold), canvasInk(), this));
    header->addStretch(1);
    auto *done = PageWidgets::button(u"Done"_s, u"dataset-format-done"_s, this);
    header->addWidget(done);
    column->addLayout(header);
    // Escape closes the sheet as Done does.
    connect(done, &QPushButton::clicked, this, &QDialog::reject);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"dataset-format-scroll"_s);
    scroll->setAccessibleName(u"Dataset format"_s);
    // Lets the content widget follow the viewport's width, so wrapped paragraphs break at the
    // visible edge. This matters because the horizontal scroll bar is switched off, and text
    // beyond the edge would have no bar to reach it.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    applyCanvas(content);
    auto *text = new QVBoxLayout(content);
    // The wider right margin keeps the text away from the side where the vertical scroll bar
    // stands.
    text->setContentsMargins(0, 2, 12, 2);
    text->setSpacing(16);

    const QFont callout = ParvelDesign::font(TextStyle::callout);
    const QFont headline = ParvelDesign::font(TextStyle::headline);
    // The helpers capture the local fonts, layout and content widget by reference, so they may
    // only be used while this constructor runs.
    const auto paragraph = [&](const QString &words, const QColor &color = canvasInk()) {
        text->addWidget(selectable(PageWidgets::wrappedText(words, callout, color, content)));
    };
    const auto heading = [&](const QString &words) {
        text->addWidget(selectable(plainLabel(words, headline, canvasInk(), content)));
    };
    const auto example = [&](const QString &line) { text->addWidget(exampleBlock(line, content)); };

    // The adjacent literals are joined into one string. Each piece but the last must therefore end
    // with a space, or two words would run together.
    paragraph(u"Create train.jsonl, valid.jsonl and test.jsonl in one folder. Save as UTF-8, one "
              u"JSON object per line, without commas between lines. Keep different examples in "
              u"each split to avoid testing on training data."_s);
    heading(u"Prompt and answer"_s);
    paragraph(u"A simple format for supervised examples. The prompt is the model input; answer "
              u"is the expected response, stored as a string."_s);
    // The backslashes belong to the C++ literal only; the reader sees plain JSON with ordinary
    // quotes. The line must stay valid JSON, as users may copy it.
    example(u"{\"prompt\":\"Classify this ticket: I cannot log in.\",\"answer\":\"account_access\"}"_s);
    heading(u"Native conversations"_s);
    paragraph(u"For chat models, use messages with role and content. Evaluation examples need a "
              u"final assistant answer as the target; the model's own chat template is used."_s);
    example(u"{\"messages\":[{\"role\":\"user\",\"content\":\"Translate hello to Turkish.\"},"
            u"{\"role\":\"assistant\",\"content\":\"Merhaba.\"}]}"_s);
    heading(u"Raw text training"_s);
    example(u"{\"text\":\"A complete passage of training text.\"}"_s);
    paragraph(u"Raw text can be used for training, but baseline/comparison need test examples "
              u"with a prompt and expected answer or a conversation ending in an assistant "
              u"answer. Model-specific formatting and options must be supported by the selected "
              u"model."_s);
    text->addWidget(PageWidgets::hairline(content));
    paragraph(u"These are format examples, not a useful training dataset. Use your own "
              u"representative records, enough separate examples for each split, and data you "
              u"are entitled to use. Choose the folder, preview a few records, then Inspect Data "
              u"for full validation and an immutable revision."_s,
        canvasMuted());
    // Takes up spare height, so the text stays at the top if the content is shorter than the
    // viewport.
    text->addStretch(1);
    // Called once the content has its layout and text. The scroll area takes ownership of the
    // widget.
    scroll->setWidget(content);
    // The stretch factor gives the remaining height to the scroll area, so the header stays in
    // place above it.
    column->addWidget(scroll, 1);
}

} // namespace parvel
