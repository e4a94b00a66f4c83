/*
 * Turns the side effects seen in a group of collaborators into a list of words that tests can
 * compare. mark() stores log lengths and copies of flags, and steps() reads the same collaborators
 * again and reports the differences without changing the mark, so it can be called repeatedly. The
 * constructor marks once; a test marks again just before the action it examines. Steps are grouped
 * by collaborator in a fixed order, so the list does not show which of two collaborators acted
 * first.
 */
#include "support/ClickedSteps.h"

#include "projects/ProjectSessionRegistry.h"
#include "support/EventLoopWaiting.h"
#include "workspace/WorkspaceStore.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>

namespace parvel::test {
namespace {

std::set<QWidget *> openDialogs()
{
    // Hidden dialogs are left out, so one that existed at the mark but is shown later counts as
    // newly opened.
    std::set<QWidget *> dialogs;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog *>(widget) && widget->isVisible())
            dialogs.insert(widget);
    }
    return dialogs;
}

QStringList sessionFolders(const ProjectSessionRegistry &registry)
{
    QStringList folders;
    // Keeps the last path component, so a session at /tmp/x/alpha becomes "alpha" and expected
    // steps need not name a temporary folder.
    for (const ProjectSession &session : registry.sessions())
        folders << QFileInfo(session.id).fileName();
    return folders;
}

} // namespace

ClickedSteps::ClickedSteps(Sources sources)
    : m_sources(std::move(sources))
{
    mark();
}

void ClickedSteps::mark()
{
    // The loop below appends, so the old counts must go first; the defaults also stand for
    // collaborators that were not supplied.
    m_mark = Mark {};
    // Counts are stored in the order of m_sources.engines, because steps() looks them up by the
    // same index.
    for (const auto &engine : m_sources.engines) {
        m_mark.requests.push_back(engine->requests().size());
        m_mark.cancellations.push_back(engine->cancellations().size());
    }
    if (m_sources.picker)
        m_mark.pickerRequests = m_sources.picker->requests().size();
    if (m_sources.actions) {
        m_mark.revealed = m_sources.actions->revealed().size();
        m_mark.copied = m_sources.actions->copied().size();
    }
    if (const auto &store = m_sources.store) {
        m_mark.section = int(store->state().selectedSection);
        m_mark.preview = store->datasetPreview().has_value();
        m_mark.example = store->comparisonExample().has_value();
        m_mark.candidate = store->modelCandidate().has_value();
    }
    m_mark.dialogs = openDialogs();
    if (const ProjectSessionRegistry *registry = m_sources.registry) {
        m_mark.presentNewProject = registry->presentNewProject();
        m_mark.presentRecentProjects = registry->presentRecentProjects();
        m_mark.presentRunHistory = registry->presentRunHistory();
        m_mark.selected = registry->selectedSessionID();
        m_mark.sessions = sessionFolders(*registry);
    }
}

QStringList ClickedSteps::steps() const
{
    QStringList steps;
    for (std::size_t index = 0; index < m_sources.engines.size(); ++index) {
        const auto &engine = m_sources.engines[index];
        const auto &requests = engine->requests();
        // With 3 requests at the mark and 5 now, indexes 3 and 4 are reported. This relies on the
        // log only growing after the mark.
        for (std::size_t at = m_mark.requests[index]; at < requests.size(); ++at) {
            const auto &request = requests[at];
            // The handshake belongs to setting up the connection, so it is not reported as a step.
            if (request.operation == u"handshake")
                continue;
            QString step = u"engine:" + request.operation;
            // An offset of 20 turns "engine:x" into "engine:x@20"; a missing or non-numeric offset
            // leaves the bare operation.
            if (const auto offset = request.params.find(QStringLiteral("offset"));
                offset != request.params.end() && offset->second.asNumber())
                step += u'@' + QString::number(qint64(*offset->second.asNumber()));
            steps << step;
        }
        // Cancellations follow all requests of the same engine, whatever their real order was.
        for (qsizetype at = m_mark.cancellations[index]; at < engine->cancellations().size(); ++at)
            steps << QStringLiteral("cancel");
    }
    if (m_sources.picker) {
        const auto &requests = m_sources.picker->requests();
        for (std::size_t at = m_mark.pickerRequests; at < requests.size(); ++at)
            steps << u"picker:" + requests[at].prompt;
    }
    if (m_sources.actions) {
        const auto &revealed = m_sources.actions->revealed();
        for (std::size_t at = m_mark.revealed; at < revealed.size(); ++at)
            steps << u"reveal:" + revealed[at].toLocalFile();
        const auto &copied = m_sources.actions->copied();
        for (std::size_t at = m_mark.copied; at < copied.size(); ++at)
            steps << u"copy:" + copied[at];
    }
    if (const auto &store = m_sources.store) {
        // Only the two end points are compared, so a section left and selected again before this
        // call gives no step.
        if (m_mark.section != int(store->state().selectedSection))
            steps << u"section:" + id(store->state().selectedSection);
        // Only a loss is a step: a preview, example or candidate that has appeared since the mark
        // is not reported.
        if (m_mark.preview && !store->datasetPreview())
            steps << QStringLiteral("preview-cleared");
        if (m_mark.example && !store->comparisonExample())
            steps << QStringLiteral("example-cleared");
        if (m_mark.candidate && !store->modelCandidate())
            steps << QStringLiteral("candidate-cleared");
    }
    for (QWidget *dialog : openDialogs()) {
        if (!m_mark.dialogs.contains(dialog))
            steps << u"sheet:" + dialog->objectName();
    }
    if (const ProjectSessionRegistry *registry = m_sources.registry) {
        // A flag that was already set at the mark is not reported again, even if it was cleared
        // and set in between.
        if (!m_mark.presentNewProject && registry->presentNewProject())
            steps << QStringLiteral("present:new-project");
        if (!m_mark.presentRecentProjects && registry->presentRecentProjects())
            steps << QStringLiteral("present:recent-projects");
        if (!m_mark.presentRunHistory && registry->presentRunHistory())
            steps << QStringLiteral("present:history");
        const QStringList now = sessionFolders(*registry);
        for (const QString &folder : m_mark.sessions) {
            if (!now.contains(folder))
                steps << u"close:" + folder;
        }
        // Requiring an unchanged session count keeps a selection that moved along with an opened
        // or closed session from showing up as a step of its own. A selection that became empty is
        // not reported either.
        if (registry->selectedSessionID() != m_mark.selected && registry->selectedSessionID()
            && now.size() == m_mark.sessions.size())
            steps << u"select:" + QFileInfo(*registry->selectedSessionID()).fileName();
    }
    return steps;
}

QStringList ClickedSteps::awaitSteps(const QStringList &expected) const
{
    // The outcome of the wait is not checked: after a timeout the actual steps are returned, and
    // the caller's comparison shows the difference.
    waitUntil([&] { return steps() == expected; });
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    return steps();
}

} // namespace parvel::test
