/*
 * Builds the data health page once and then keeps its widgets up to date from the store. Button
 * clicks go to the store, which does the work; the page is registered on the store's changed
 * signal, and refresh() derives a new presentation from the store and writes it into the existing
 * widgets. Nothing the page shows is edited by the widgets themselves, so the store stays the one
 * source of its content. Either the health card or the empty message is visible, not both.
 */
#include "views/workspace/pages/DataHealthView.h"

#include "design/ParvelCard.h"
#include "views/workspace/AdaptiveRow.h"
#include "views/workspace/EvidenceComponents.h"
#include "views/workspace/PathActionsView.h"
#include "views/workspace/PathSummary.h"
#include "views/workspace/PrimaryActionShortcut.h"
#include "views/workspace/ViewUpdates.h"
#include "views/workspace/pages/DataHealthPresentation.h"
#include "views/workspace/pages/DatasetOnboardingView.h"
#include "views/workspace/pages/PageWidgets.h"
#include "workspace/WorkspaceStore.h"

#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace parvel {

using namespace ParvelDesign;

DataHealthView::DataHealthView(std::shared_ptr<WorkspaceStore> store, QWidget *parent)
    : RefreshingPage(parent)
    , m_store(std::move(store))
{
    setObjectName(u"data-health-page"_s);
    auto *column = PageWidgets::column(this, 20);

    auto *dataset = new ParvelCard(u"JSONL dataset"_s,
        u"Train, validation, and test · local JSONL files"_s, u"tablecells"_s, nullptr, this);
    QVBoxLayout *body = dataset->contentLayout();
    body->setSpacing(12);
    // Starts with an empty path; refresh() fills it in and shows it only while the store has a
    // folder.
    m_folder = new PathSummary(QString(), dataset);
    body->addWidget(m_folder);
    auto *buttons = new AdaptiveRow(8);
    m_choose = PageWidgets::button(u"Choose Data Folder…"_s, u"data-choose-folder"_s, dataset);
    m_inspect = PageWidgets::button(u"Inspect Data"_s, u"data-inspect"_s, dataset);
    ParvelDesign::applyProminent(m_inspect);
    buttons->addWidget(m_choose);
    buttons->addWidget(m_inspect);
    body->addLayout(buttons);
    // The onboarding part gets the same store and has its own refresh(), so this page never passes
    // preview data to it.
    m_onboarding = new DatasetOnboardingView(m_store, dataset);
    body->addWidget(m_onboarding);
    column->addWidget(dataset);

    m_health = new EvidenceCard(u"Dataset health"_s, u"checkmark.shield.fill"_s, this);
    auto *stats = new AdaptiveRow(24);
    m_records = new EvidenceStat(u"Records"_s, QString(), m_health);
    m_duplicates = new EvidenceStat(u"Duplicates"_s, QString(), m_health);
    m_overlap = new EvidenceStat(u"Split overlap"_s, QString(), m_health);
    stats->addWidget(m_records);
    stats->addWidget(m_duplicates);
    stats->addWidget(m_overlap);
    m_health->body()->addLayout(stats);
    m_health->body()->addWidget(PageWidgets::hairline(m_health));
    // The repeater owns no place on the page until its layout is added to the card. Adding it
    // between the hairline and the revision fixes where the split rows appear, whenever they are
    // made.
    m_splits.layout()->setSpacing(10);
    m_health->body()->addLayout(m_splits.layout());
    m_revision = new PageWidgets::LabelledValue(u"Revision"_s, QString(), m_health);
    m_revision->setValueFont(ParvelDesign::font(TextStyle::callout, std::nullopt, Design::monospaced));
    m_health->body()->addWidget(m_revision);
    m_evidencePath = new PathActionsView(u"Evidence"_s, QString(), m_store, m_health);
    m_health->body()->addWidget(m_evidencePath);
    column->addWidget(m_health);

    m_empty = new EvidenceEmptyView(
        u"Inspect the selected splits to record health checks and an immutable revision."_s, this);
    column->addWidget(m_empty);
    column->addStretch(1);

    new PrimaryActionShortcut(this, m_inspect);
    connect(m_choose, &QPushButton::clicked, this, [this] { m_store->chooseDatasetFolder(); });
    connect(m_inspect, &QPushButton::clicked, this, [this] { m_store->inspectData(); });
    // Registered after all widgets exist, because refresh() uses their pointers without checking
    // them.
    watch(m_store.get(), &WorkspaceStore::changed);
}

void DataHealthView::refresh()
{
    const DataHealthPresentation page = DataHealthPresentation::of(*m_store);
    ViewUpdates::setShown(m_folder, page.datasetFolderPath.has_value());
    // The optional is read only when it holds a path. Without one the widget keeps its old text,
    // which does not matter while it is hidden.
    if (page.datasetFolderPath)
        m_folder->setPath(*page.datasetFolderPath);
    ViewUpdates::setEnabled(m_choose, page.chooseEnabled);
    ViewUpdates::setEnabled(m_inspect, page.inspectEnabled);
    PageWidgets::setHint(m_inspect, page.inspectHint);

    ViewUpdates::setShown(m_health, page.health.has_value());
    ViewUpdates::setShown(m_empty, !page.health.has_value());
    // Everything below reads the health figures, so it must stay behind this return. The hidden
    // card keeps its last values until evidence is present again.
    if (!page.health)
        return;
    const DatasetHealthFigures &health = *page.health;
    m_records->setValue(health.records);
    m_duplicates->setValue(health.duplicates);
    m_overlap->setValue(health.splitOverlap);
    // The split rows change only with new evidence; they are made again then.
    m_splits.show(health.splits, [this](const std::vector<DatasetSplitLine> &lines, auto add) {
        // Makes one row per split, in evidence order, with the card as parent.
        for (const DatasetSplitLine &line : lines)
            add(new PageWidgets::LabelledValue(line.label, line.value, m_health));
    });
    m_revision->setValue(health.revision);
    // Evidence can be present without a path, so this row is shown or hidden separately from the
    // card.
    ViewUpdates::setShown(m_evidencePath, health.evidencePath.has_value());
    if (health.evidencePath)
        m_evidencePath->setPath(*health.evidencePath);
}

} // namespace parvel
