/*
 * Shows how to lay out a dataset folder until one is chosen, and afterwards offers a quick look at
 * its records. The buttons ask the store to load or clear the preview, and refresh() rebuilds the
 * visible state from a presentation of that store. Record rows are made through a repeater, while
 * the fixed widgets are created once and then only shown, hidden or relabelled. The format help is
 * a separate dialog that takes nothing from the store.
 */
#include "views/workspace/pages/DatasetOnboardingView.h"

#include "design/ParvelDisclosure.h"
#include "views/workspace/ViewUpdates.h"
#include "views/workspace/pages/DatasetFormatHelp.h"
#include "views/workspace/pages/DatasetOnboardingPresentation.h"
#include "views/workspace/pages/PageFormats.h"
#include "views/workspace/pages/PageWidgets.h"
#include "workspace/WorkspaceStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace parvel {

using namespace ParvelDesign;

namespace {

// Builds one record as a line number above its text, with a note below if the text was shortened.
QWidget *recordRow(const DatasetPreviewRecord &record, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(6);
    column->addWidget(plainLabel(u"Line "_s % PageFormats::plainNumber(record.line),
        ParvelDesign::font(TextStyle::callout, QFont::DemiBold), canvasInk(), row));
    auto *text = new PageWidgets::VerbatimText(TextStyle::callout, row);
    text->setVerbatim(record.text);
    column->addWidget(text);
    // The text arrives already shortened and is not cut here. The number in the message is fixed
    // text, so it has to agree with the limit used where records are read.
    if (record.truncated) {
        column->addWidget(PageWidgets::wrappedText(
            u"Display shortened to 1,200 characters. The source file is unchanged."_s,
            ParvelDesign::font(TextStyle::callout), canvasMuted(), row));
    }
    return row;
}

} // namespace

// Members are initialized in the order the class declares them, not in the order of this list.
// m_previewArea must stay declared before the buttons, the record area and the error label, which
// take it as their parent.
DatasetOnboardingView::DatasetOnboardingView(std::shared_ptr<WorkspaceStore> store, QWidget *parent)
    : RefreshingPage(parent)
    , m_store(std::move(store))
    , m_guidance(new QWidget(this))
    , m_formatHelp(PageWidgets::button(u"View Format & Example…"_s, u"data-format-help"_s, this))
    , m_previewArea(new QWidget(this))
    , m_preview(PageWidgets::button(u"Preview Records"_s, u"data-preview"_s, m_previewArea))
    , m_spinner(nullptr)
    , m_hide(PageWidgets::button(u"Hide Preview"_s, u"data-preview-hide"_s, m_previewArea))
    , m_shown(new QWidget(m_previewArea))
    , m_error(PageWidgets::wrappedText(QString(), ParvelDesign::font(TextStyle::callout),
          ParvelDesign::warning(), m_previewArea))
{
    setObjectName(u"dataset-onboarding"_s);
    auto *column = PageWidgets::column(this, 14);

    auto *guidance = PageWidgets::column(m_guidance, 14);
    guidance->addWidget(PageWidgets::wrappedText(
        u"Prepare a folder with three UTF-8 JSONL files. Each line is one complete JSON object; "
        u"do not wrap the file in an array."_s,
        ParvelDesign::font(TextStyle::callout), canvasMuted(), m_guidance));
    QLabel *layout = PageWidgets::verbatimText(u"my-dataset/\n"
                                               u"  train.jsonl   \u2014 examples the model learns from\n"
                                               u"  valid.jsonl   \u2014 validation during training\n"
                                               u"  test.jsonl    \u2014 held-out baseline and comparison"_s,
        TextStyle::callout, m_guidance);
    // The descriptions are lined up with spaces, so a wrapped line would continue under the file
    // names and break the columns.
    layout->setWordWrap(false);
    guidance->addWidget(layout);
    column->addWidget(m_guidance);
    // Placed in the page's own column, outside both switched areas, so the help can be opened
    // before and after a folder is chosen.
    column->addWidget(m_formatHelp, 0, Qt::AlignLeft);

    auto *area = PageWidgets::column(m_previewArea, 14);
    auto *controls = new QHBoxLayout;
    controls->setSpacing(8);
    controls->addWidget(m_preview);
    // Created here rather than in the initializer list, which sets it to null; refresh() needs it
    // to exist.
    m_spinner = PageWidgets::spinner(u"Previewing records"_s, m_previewArea);
    controls->addWidget(m_spinner);
    controls->addWidget(m_hide);
    controls->addStretch(1);
    area->addLayout(controls);

    auto *shown = PageWidgets::column(m_shown, 10);
    // The count of 3 is fixed text and does not come from the preview, so it must be kept in step
    // with how many records the store loads.
    shown->addWidget(PageWidgets::wrappedText(
        u"First 3 records per split · preview only, not validation. Visible content is "
        u"temporary and stays on this computer."_s,
        ParvelDesign::font(TextStyle::callout), canvasMuted(), m_shown));
    // No extra gap is needed between the disclosures and warnings, so the layout's spacing is set
    // to zero.
    m_previewRecords.layout()->setSpacing(0);
    shown->addLayout(m_previewRecords.layout());
    area->addWidget(m_shown);
    m_error->setObjectName(u"data-preview-error"_s);
    area->addWidget(m_error);
    column->addWidget(m_previewArea);

    connect(m_formatHelp, &QPushButton::clicked, this, &DatasetOnboardingView::showFormatHelp);
    connect(m_preview, &QPushButton::clicked, this, [this] { m_store->previewDataset(); });
    connect(m_hide, &QPushButton::clicked, this, [this] { m_store->clearDatasetPreview(); });
    // Comes last because refresh() uses the widgets and the records layout set up above.
    watch(m_store.get(), &WorkspaceStore::changed);
}

void DatasetOnboardingView::refresh()
{
    const DatasetOnboardingPresentation view = DatasetOnboardingPresentation::of(*m_store);
    ViewUpdates::setShown(m_guidance, view.showsGuidance);
    ViewUpdates::setShown(m_previewArea, view.showsPreviewArea);
    // The title switches between "Preview Records" and "Refresh Preview"; comparing first avoids
    // setting the same text on every store change.
    if (m_preview->text() != view.previewButtonTitle)
        m_preview->setText(view.previewButtonTitle);
    ViewUpdates::setEnabled(m_preview, view.previewEnabled);
    ViewUpdates::setShown(m_spinner, view.showsSpinner);
    ViewUpdates::setShown(m_hide, view.showsHide);
    // Without a preview this area is hidden, and the repeater below still receives empty lists, so
    // its input matches the current state and not an earlier preview.
    ViewUpdates::setShown(m_shown, view.groups.has_value());
    // A new preview replaces the records wholesale, so its groups are made afresh; an unchanged
    // preview leaves them (and what the user expanded) alone.
    m_previewRecords.show({ view.groups.value_or(std::vector<DatasetPreviewGroup>()), view.warnings },
        [this](const ShownPreview &preview, auto add) {
            // A preview always brings three groups, so three disclosures are made even if some
            // have no records. The warnings follow after them in the same layout.
            for (const DatasetPreviewGroup &group : preview.first) {
                auto *disclosure
                    = new ParvelDisclosure(group.title, u"tablecells"_s, nullptr, m_shown);
                // Each row has its disclosure as parent, so it is deleted together with it.
                for (const DatasetPreviewRecord &record : group.records)
                    disclosure->contentLayout()->addWidget(recordRow(record, disclosure));
                add(disclosure);
            }
            for (const QString &warning : preview.second)
                add(new PageWidgets::SymbolLabel(u"exclamationmark.triangle"_s, warning,
                    ParvelDesign::font(TextStyle::callout), ParvelDesign::warning(), m_shown));
        });
    // Without an error the label is emptied as well as hidden, so no old message remains in it.
    ViewUpdates::setText(m_error, view.error.value_or(QString()));
    ViewUpdates::setShown(m_error, view.error.has_value());
}

// Makes the same store call as the Hide button and touches no widget itself.
void DatasetOnboardingView::pageLeft()
{
    m_store->clearDatasetPreview();
}

void DatasetOnboardingView::showFormatHelp()
{
    // Each click makes a new dialog with the top-level window as parent. open() returns at once,
    // and the dialog deletes itself when closed, so its pointer must not be kept for later use.
    auto *help = new DatasetFormatHelp(window());
    help->setAttribute(Qt::WA_DeleteOnClose);
    help->open();
}

} // namespace parvel
