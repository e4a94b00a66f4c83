#pragma once

#include "projects/RunHistory.h"

#include <QAbstractListModel>
#include <QLocale>

#include <optional>
#include <vector>

namespace parvel {

// The rows of the training history, with their texts formatted once as the records arrive.
// The "current workspace run" mark is the only thing that changes without a reload; it
// signals just the rows it moves between.
class RunHistoryListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        StatusRole = Qt::UserRole + 1,
        DateRole,
        RunIDRole,
        PathRole,
        CurrentRole,
    };

    explicit RunHistoryListModel(QLocale locale = QLocale(), QObject *parent = nullptr);

    // A new list (a reload): resets the model, unless the records are the same.
    void setRecords(const std::vector<HistoricalRun> &records);
    // The workspace's active run path; rows whose path equals it are marked.
    void setActiveRunPath(const std::optional<QString> &path);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Row {
        QString status;
        QString date;
        QString id;
        QString path;
    };

    QLocale m_locale;
    std::vector<HistoricalRun> m_records;
    std::vector<Row> m_rows;
    std::optional<QString> m_activeRunPath;
};

} // namespace parvel
