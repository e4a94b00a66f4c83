#pragma once

#include "model/WorkspaceNotice.h"

#include <QWidget>

class QLabel;

namespace parvel {

// One notice as a full-width banner: the kind's symbol, the title and the message, on a faint
// fill of the kind's colour with a bar of it along the leading edge.
class NoticeView final : public QWidget {
    Q_OBJECT
public:
    explicit NoticeView(QWidget *parent = nullptr);
    void setNotice(const WorkspaceNotice &notice);
    const WorkspaceNotice &notice() const { return m_notice; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    WorkspaceNotice m_notice;
    QColor m_color;
    QString m_symbolName;
    QLabel *m_symbol;
    QLabel *m_title;
    QLabel *m_message;
};

} // namespace parvel
