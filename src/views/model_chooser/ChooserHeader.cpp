/*
 * Lays out the chooser's title row and, below it, a strip with one label per selection stage. The
 * constructor builds everything once, and setContent() then writes only what differs from the
 * content shown. The labels in m_stageTitles are matched to stages by position, and m_stage
 * remembers which of them is marked so that the strip is restyled only when the stage changes.
 */
#include "views/model_chooser/ChooserHeader.h"

#include "views/model_chooser/ChooserStyle.h"
#include "views/model_chooser/ModelChooserSheetContent.h"
#include "views/workspace/pages/PageWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace parvel {

using ChooserStyle::Text;

ChooserHeader::ChooserHeader(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(28, 26, 28, 20);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(8);
    auto *title = ChooserStyle::plainLabel(this, Text::sheetTitle, u"Choose a model"_s);
    title->setAccessibleName(u"Choose a model"_s);
    titles->addWidget(title);
    m_subtitle = ChooserStyle::plainLabel(this, Text::bodyMuted);
    m_subtitle->setWordWrap(true);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    m_dismiss = ChooserStyle::button(this, u"Done"_s, u"model-dismiss"_s);
    header->addWidget(m_dismiss, 0, Qt::AlignTop);
    layout->addLayout(header);

    m_strip = new QWidget(this);
    m_strip->setObjectName(u"model-setup-stage"_s);
    auto *strip = new QHBoxLayout(m_strip);
    strip->setContentsMargins(28, 0, 28, 20);
    strip->setSpacing(12);
    // setContent() compares a label's index with the stage's integer value, so
    // allModelSelectionStages must list the stages in the order of their enum values, starting at
    // 0.
    for (ModelSelectionStage stage : allModelSelectionStages) {
        auto *stageTitle
            = ChooserStyle::plainLabel(m_strip, Text::calloutMuted, modelChooserStageTitle(stage));
        m_stageTitles.push_back(stageTitle);
        strip->addWidget(stageTitle);
        // The chevron separates two stages, so none follows `use`, which has to stay the last
        // stage in the list.
        if (stage != ModelSelectionStage::use)
            strip->addWidget(ChooserStyle::plainLabel(m_strip, Text::caption, u"\u203A"_s));
    }
    strip->addStretch(1);
    layout->addWidget(m_strip);
    layout->addWidget(PageWidgets::hairline(this));
}

void ChooserHeader::setContent(const ModelChooserSheetContent &content)
{
    if (m_dismiss->text() != content.dismissTitle)
        m_dismiss->setText(content.dismissTitle);
    ChooserStyle::setText(m_subtitle, content.subtitle);
    m_strip->setVisible(content.stageStripVisible);
    if (m_strip->accessibleName() != content.stageStripAccessibilityLabel)
        m_strip->setAccessibleName(content.stageStripAccessibilityLabel);
    // An empty m_stage equals no stage, so the first content always gets past this check and marks
    // its label.
    if (m_stage == content.stage)
        return;
    m_stage = content.stage;
    for (std::size_t index = 0; index < m_stageTitles.size(); ++index) {
        // With a stage of value 2, the label at index 2 gets the accent style and the others go
        // back to muted, including the one marked before.
        const bool current = int(index) == int(content.stage);
        ChooserStyle::apply(
            m_stageTitles[index], current ? Text::calloutAccentSemibold : Text::calloutMuted);
    }
}

} // namespace parvel
