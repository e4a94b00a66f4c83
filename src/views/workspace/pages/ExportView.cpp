/*
 * Builds the Export page once and afterwards only shows, hides and refills its widgets. The
 * constructor stacks the package card with its button, the evidence card, a bare path row, an
 * empty note and the usage help. refresh() takes one ExportPresentation from the store and applies
 * it, so the rules about the stage stay out of the widgets. A click goes straight to the store,
 * and its outcome appears here at the next refresh.
 */
#include "views/workspace/pages/ExportView.h"

#include "design/ParvelCard.h"
#include "views/workspace/EvidenceComponents.h"
#include "views/workspace/PathActionsView.h"
#include "views/workspace/PrimaryActionShortcut.h"
#include "views/workspace/ViewUpdates.h"
#include "views/workspace/pages/ExportPresentation.h"
#include "views/workspace/pages/PackageUsageView.h"
#include "views/workspace/pages/PageWidgets.h"
#include "workspace/WorkspaceStore.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace parvel {

using namespace ParvelDesign;

ExportView::ExportView(std::shared_ptr<WorkspaceStore> store, QWidget *parent)
    : RefreshingPage(parent)
    , m_store(std::move(store))
{
    setObjectName(u"export-page"_s);
    auto *column = PageWidgets::column(this, 20);
    const QFont callout = ParvelDesign::font(TextStyle::callout);
    const QFont mono = ParvelDesign::font(TextStyle::callout, std::nullopt, Design::monospaced);

    auto *package = new ParvelCard(u"Portable adapter package"_s,
        u"Adapter, experiment, evaluation, provenance, and license"_s, u"shippingbox.fill"_s,
        nullptr, this);
    m_export = PageWidgets::button(u"Export Package…"_s, u"export-package"_s, package);
    ParvelDesign::applyProminent(m_export);
    package->contentLayout()->addWidget(m_export, 0, Qt::AlignLeft);
    // Shares its place in the card with the export button: refresh() shows one of the two and
    // hides the other.
    m_created = new PageWidgets::SymbolLabel(
        u"checkmark"_s, u"Package created"_s, callout, canvasMuted(), package);
    m_created->setObjectName(u"export-complete"_s);
    package->contentLayout()->addWidget(m_created);
    column->addWidget(package);

    m_evidence = new EvidenceCard(u"Portable package"_s, u"shippingbox.fill"_s, this);
    QVBoxLayout *body = m_evidence->body();
    // The repeater's layout joins the card here and gets its entries in refresh(), so they stay
    // above the hairline whatever their number.
    m_contents.layout()->setSpacing(6);
    body->addLayout(m_contents.layout());
    body->addWidget(PageWidgets::hairline(m_evidence));
    m_baseModel = new PageWidgets::LabelledValue(u"Base model"_s, QString(), m_evidence);
    m_license = new PageWidgets::LabelledValue(u"Base model license"_s, QString(), m_evidence);
    body->addWidget(m_baseModel);
    body->addWidget(m_license);
    // This row and the next hold fixed texts that refresh() does not change, so no member keeps
    // them.
    body->addWidget(new PageWidgets::LabelledValue(u"Adapter license"_s, u"Not specified"_s, m_evidence));
    body->addWidget(new PageWidgets::LabelledValue(u"Dataset license"_s, u"Not specified"_s, m_evidence));
    body->addWidget(PageWidgets::wrappedText(
        u"The base-model license does not license your adapter or dataset. Review rights and "
        u"required notices before sharing."_s,
        callout, canvasMuted(), m_evidence));
    m_datasetRevision = new PageWidgets::LabelledValue(u"Dataset revision"_s, QString(), m_evidence);
    m_datasetRevision->setValueFont(mono);
    m_modelRevision = new PageWidgets::LabelledValue(u"Model revision"_s, QString(), m_evidence);
    m_modelRevision->setValueFont(mono);
    body->addWidget(m_datasetRevision);
    body->addWidget(m_modelRevision);
    m_cardPath = new PathActionsView(u"Package"_s, QString(), m_store, m_evidence);
    body->addWidget(m_cardPath);
    column->addWidget(m_evidence);

    // A second path row outside the card, for a package without evidence: the row inside the card
    // is hidden together with the card.
    m_packagePath = new PathActionsView(u"Package"_s, QString(), m_store, this);
    column->addWidget(m_packagePath);
    m_empty = new EvidenceEmptyView(u"Export after comparison to create a portable adapter "
                                    u"package with evaluation and provenance."_s,
        this);
    column->addWidget(m_empty);
    m_usage = new PackageUsageView(this);
    column->addWidget(m_usage);
    column->addStretch(1);

    new PrimaryActionShortcut(this, m_export);
    // The page is the connection's context object, so the lambda cannot run after the page is
    // destroyed.
    connect(m_export, &QPushButton::clicked, this, [this] { m_store->exportPackage(); });
    // Comes after the widgets are made, because refresh() uses the member pointers without a null
    // check and they have no initial value.
    watch(m_store.get(), &WorkspaceStore::changed);
}

void ExportView::refresh()
{
    using Evidence = ExportPresentation::Evidence;
    // One snapshot serves the whole pass, so the button, the evidence and the usage help cannot
    // show different states of the store.
    const ExportPresentation page = ExportPresentation::of(*m_store);
    ViewUpdates::setShown(m_export, !page.packageCreated);
    ViewUpdates::setShown(m_created, page.packageCreated);
    ViewUpdates::setEnabled(m_export, page.exportEnabled);
    PageWidgets::setHint(m_export, page.exportHint);

    // The three values of Evidence exclude each other, so one of these widgets is shown and the
    // other two are hidden.
    ViewUpdates::setShown(m_evidence, page.evidence == Evidence::card);
    ViewUpdates::setShown(m_packagePath, page.evidence == Evidence::pathOnly);
    ViewUpdates::setShown(m_empty, page.evidence == Evidence::empty);
    if (page.evidence == Evidence::card) {
        // The contents change only with a new package; their lines are made again then.
        m_contents.show(page.contents, [this](const std::vector<QString> &contents, auto add) {
            for (const QString &entry : contents)
                add(new PageWidgets::SymbolLabel(u"checkmark.circle.fill"_s, entry,
                    ParvelDesign::font(TextStyle::body), canvasMuted(), m_evidence));
        });
        // A package without a usable model identity loses the whole row. The value is still
        // emptied below, so the hidden row keeps nothing of an earlier package.
        ViewUpdates::setShown(m_baseModel, page.baseModel.has_value());
        m_baseModel->setValue(page.baseModel.value_or(QString()));
        m_license->setValue(page.license);
        m_datasetRevision->setValue(page.datasetRevision);
        m_modelRevision->setValue(page.modelRevision);
        m_cardPath->setPath(page.packagePath);
    } else if (page.evidence == Evidence::pathOnly) {
        m_packagePath->setPath(page.packagePath);
    }
    // Shown by its own flag, apart from the evidence. When evidence exists, the path given here is
    // the one from the evidence, even if the state holds another.
    ViewUpdates::setShown(m_usage, page.showsUsage);
    if (page.showsUsage)
        m_usage->setPackagePath(page.packagePath);
}

} // namespace parvel
