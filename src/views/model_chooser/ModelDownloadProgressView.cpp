/*
 * Shows a model download as a header with phase and percent, a bar, and a byte line. The
 * constructor builds the layout once, and setProgress then derives fresh content and overwrites
 * the widgets in place, so no state from an earlier update has to be tracked.
 */
#include "views/model_chooser/ModelDownloadProgressView.h"

#include "views/model_chooser/ChooserStyle.h"
#include "views/model_chooser/ModelDownloadProgressContent.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace parvel {

ModelDownloadProgressView::ModelDownloadProgressView(QWidget *parent)
    : QWidget(parent)
    , m_phase(ChooserStyle::plainLabel(this, ChooserStyle::Text::bodyMedium))
    , m_percent(ChooserStyle::plainLabel(this, ChooserStyle::Text::secondaryDigits))
    , m_bar(new QProgressBar(this))
    , m_bytes(ChooserStyle::plainLabel(this, ChooserStyle::Text::calloutSecondaryDigits))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    m_phase->setWordWrap(true);
    header->addWidget(m_phase, 1, Qt::AlignBaseline);
    header->addWidget(m_percent, 0, Qt::AlignBaseline);
    layout->addLayout(header);
    // The percent has its own label in the header, so the bar's built-in text would repeat it.
    m_bar->setTextVisible(false);
    m_bar->setMaximumHeight(8);
    layout->addWidget(m_bar);
    layout->addWidget(m_bytes);
    // Starts in the connecting state, so the labels and bar are filled before the first record
    // arrives.
    setProgress(std::nullopt);
}

void ModelDownloadProgressView::setProgress(const std::optional<OperationProgress> &progress)
{
    const ModelDownloadProgressContent content = modelDownloadProgressContent(progress);
    ChooserStyle::setText(m_phase, content.phase);
    m_percent->setVisible(content.measurable);
    ChooserStyle::setText(m_percent, content.percentText);
    if (content.measurable) {
        // The range is set again on each measurable update because an earlier one may have left
        // the bar at 0 to 0.
        m_bar->setRange(0, 100);
        m_bar->setValue(*content.percent);
    } else {
        // Equal limits of zero make QProgressBar show its moving busy indicator.
        m_bar->setRange(0, 0);
    }
    m_bar->setObjectName(content.barIdentifier);
    m_bar->setAccessibleName(content.barAccessibilityLabel);
    m_bar->setAccessibleDescription(content.barAccessibilityValue);
    m_bytes->setVisible(content.byteLine.has_value());
    ChooserStyle::setText(m_bytes, content.byteLine.value_or(QString()));
}

} // namespace parvel
