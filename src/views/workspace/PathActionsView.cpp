/*
 * Shows a titled path with one button that reveals it through the store and one that copies it.
 * Both buttons read the path at the moment of the click, and both need the store to be alive.
 * Copying goes through a pair of clipboard functions and ends in a notice to the store, either
 * success or warning.
 */
#include "views/workspace/PathActionsView.h"

#include "views/workspace/AdaptiveRow.h"
#include "views/workspace/PathSummary.h"
#include "design/ParvelDesign.h"
#include "design/ParvelSectionLabel.h"
#include "design/ParvelIcons.h"
#include "views/workspace/StatusTone.h"
#include "workspace/WorkspaceStore.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QVBoxLayout>

namespace parvel {

PathActionsView::PathActionsView(
    const QString &title, const QString &path, std::weak_ptr<WorkspaceStore> store, QWidget *parent)
    : QWidget(parent)
    , m_path(path)
    , m_store(std::move(store))
    , m_summary(new PathSummary(path, this))
    , m_reveal(new QPushButton(QStringLiteral("Show in Folder"), this))
    , m_copy(new QPushButton(QStringLiteral("Copy Path"), this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    column->addWidget(new ParvelSectionLabel(title, this));
    column->addWidget(m_summary);
    auto *actions = new AdaptiveRow(8);
    for (QPushButton *button : { m_reveal, m_copy }) {
        button->setAutoDefault(false);
        QFont small = button->font();
        small.setPixelSize(11);
        button->setFont(small);
        actions->addWidget(button);
    }
    m_reveal->setObjectName(QStringLiteral("path-reveal"));
    // The title goes into the accessible names so that several of these views on a page can be
    // told apart: "Report" gives "Show Report in Folder".
    m_reveal->setAccessibleName(QStringLiteral("Show ") + title + QStringLiteral(" in Folder"));
    m_copy->setObjectName(QStringLiteral("path-copy"));
    m_copy->setAccessibleName(QStringLiteral("Copy ") + title + QStringLiteral(" path"));
    column->addLayout(actions);

    connect(m_reveal, &QPushButton::clicked, this, [this] {
        if (auto target = m_store.lock())
            target->revealInFinder(m_path);
    });
    connect(m_copy, &QPushButton::clicked, this, [this] {
        // The lock keeps the store alive during the call. Once the store is gone a click does
        // nothing, and the clipboard is left untouched as well.
        if (auto target = m_store.lock())
            copyPath(*target, m_path, systemClipboard());
    });
}

void PathActionsView::setPath(const QString &path)
{
    // The click handlers read m_path through this, so a new path needs no reconnecting.
    m_path = path;
    m_summary->setPath(path);
}

PathActionsView::Clipboard PathActionsView::systemClipboard()
{
    return {
        [](const QString &text) {
            QClipboard *clipboard = QGuiApplication::clipboard();
            // Clearing first matters for the read-back: the same path left by an earlier copy
            // could otherwise pass for a successful write.
            clipboard->clear();
            clipboard->setText(text);
        },
        [] { return QGuiApplication::clipboard()->text(); },
    };
}

void PathActionsView::copyPath(WorkspaceStore &store, const QString &path, const Clipboard &clipboard)
{
    clipboard.replace(path);
    // The comparison is exact, so shortened or altered text counts as not copied.
    if (clipboard.read() == path) {
        store.recordNotice(WorkspaceNoticeKind::success, QStringLiteral("Path copied"),
            QStringLiteral("The evidence path is ready to paste."));
        return;
    }
    store.recordNotice(WorkspaceNoticeKind::warning, QStringLiteral("Path not copied"),
        QStringLiteral("The clipboard did not take the path. Select the path and copy it instead."));
}

} // namespace parvel
