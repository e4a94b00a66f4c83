#pragma once

// The small pieces every stage page states its evidence with. Each shows what it is given;
// none holds workflow state. Setters change the texts in place.

#include "model/EvidenceSummaries.h"

#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace parvel {

class AdaptiveRow;
class ElidedLabel;
class PathActionsView;
class WorkspaceStore;

// A titled card whose body is a column, 10 points apart, stretched to the card's width.
class EvidenceCard final : public QWidget {
    Q_OBJECT
public:
    EvidenceCard(const QString &title, const QString &symbol, QWidget *parent = nullptr);
    QVBoxLayout *body() const { return m_body; }

private:
    QVBoxLayout *m_body;
};

// A large formatted value above its label; read as one element, value first.
class EvidenceStat final : public QWidget {
    Q_OBJECT
public:
    EvidenceStat(const QString &label, const QString &value, QWidget *parent = nullptr);
    void setLabel(const QString &label);
    void setValue(const QString &value);

private:
    void updateAccessibleName();

    QLabel *m_value;
    QLabel *m_label;
};

// The placeholder for evidence not recorded yet.
class EvidenceEmptyView final : public QWidget {
    Q_OBJECT
public:
    explicit EvidenceEmptyView(const QString &message, QWidget *parent = nullptr);
    void setMessage(const QString &message);

private:
    QLabel *m_message;
};

// A section label over a value of at most two lines; one element for accessibility.
class KeyValue final : public QWidget {
    Q_OBJECT
public:
    KeyValue(const QString &label, const QString &value, QWidget *parent = nullptr);
    void setValue(const QString &value);

private:
    QString m_label;
    ElidedLabel *m_value;
};

// One evaluation: a statistic per metric, its evidence id and its folder with actions.
class EvaluationEvidenceCard final : public QWidget {
    Q_OBJECT
public:
    EvaluationEvidenceCard(const QString &title, const EvaluationEvidenceSummary &evidence,
        std::weak_ptr<WorkspaceStore> store, QWidget *parent = nullptr);
    void setEvidence(const EvaluationEvidenceSummary &evidence);

private:
    EvaluationEvidenceSummary m_evidence;
    QWidget *m_statsBox;
    AdaptiveRow *m_stats;
    std::vector<EvidenceStat *> m_statViews;
    QWidget *m_idRow;
    QLabel *m_id;
    PathActionsView *m_path;
};

// The engine's recent activity in a collapsed disclosure: the last 12 lines, oldest first.
class ActivityView final : public QWidget {
    Q_OBJECT
public:
    explicit ActivityView(QWidget *parent = nullptr);
    void setMessages(const std::vector<QString> &messages);
    // The texts on show, for tests.
    std::vector<QString> shownLines() const;

private:
    std::vector<QLabel *> m_lines;
};

} // namespace parvel
