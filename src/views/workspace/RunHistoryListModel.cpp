/*
 * Keeps the history as ready-made texts, one row per record in the order given, and serves them by
 * role. The records are kept beside the rows only to recognise an unchanged reload. The current
 * mark is not stored in a row: data() compares the row's path with the active path at each call.
 */
#include "views/workspace/RunHistoryListModel.h"

#include "views/workspace/EvidenceFormatting.h"

namespace parvel {

RunHistoryListModel::RunHistoryListModel(QLocale locale, QObject *parent)
    : QAbstractListModel(parent)
    , m_locale(std::move(locale))
{
}

void RunHistoryListModel::setRecords(const std::vector<HistoricalRun> &records)
{
    // A reset makes views drop their selection and current row, so an equal list must not cause
    // one.
    if (records == m_records)
        return;
    beginResetModel();
    m_records = records;
    m_rows.clear();
    m_rows.reserve(records.size());
    for (const HistoricalRun &run : records)
        m_rows.push_back({ run.statusTitle(),
            EvidenceFormatting::abbreviatedDateTime(run.updatedAt, m_locale), run.id, run.path });
    endResetModel();
}

void RunHistoryListModel::setActiveRunPath(const std::optional<QString> &path)
{
    if (path == m_activeRunPath)
        return;
    // The new path is stored before any signal, because a view may call data() while handling it.
    // If the mark moves from row 2 to row 5, just these two are signalled; an empty path only
    // clears the old mark.
    const std::optional<QString> previous = m_activeRunPath;
    m_activeRunPath = path;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const QString &rowPath = m_rows[i].path;
        if ((previous && rowPath == *previous) || (path && rowPath == *path)) {
            const QModelIndex changed = index(int(i));
            Q_EMIT dataChanged(changed, changed, { CurrentRole });
        }
    }
}

int RunHistoryListModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children, so a valid parent has none to count.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RunHistoryListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case StatusRole: return row.status;
    case DateRole: return row.date;
    case RunIDRole: return row.id;
    case PathRole: return row.path;
    case CurrentRole: return m_activeRunPath.has_value() && row.path == *m_activeRunPath;
    case Qt::AccessibleTextRole:
        return QString(row.status + QStringLiteral(", ") + row.date + QStringLiteral(", ") + row.id);
    default: return {};
    }
}

QHash<int, QByteArray> RunHistoryListModel::roleNames() const
{
    return { { StatusRole, "status" }, { DateRole, "date" }, { RunIDRole, "runID" },
        { PathRole, "path" }, { CurrentRole, "current" } };
}

} // namespace parvel
