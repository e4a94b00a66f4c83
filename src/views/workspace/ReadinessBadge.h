#pragma once

#include "views/workspace/StagePresentation.h"

#include <QWidget>

class QLabel;

namespace parvel {

// A stage's readiness: the status text in capitals over a 2-point bar, both in the status
// colour.
class ReadinessBadge final : public QWidget {
    Q_OBJECT
public:
    explicit ReadinessBadge(QWidget *parent = nullptr);
    void setModel(const ReadinessBadgeModel &model);
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ReadinessBadgeModel m_model;
    QLabel *m_text;
};

} // namespace parvel
