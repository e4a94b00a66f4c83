#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace parvel {

// A titled section on the canvas that the user expands and collapses. It starts collapsed
// every time it is made; its state is never saved. A hairline runs along its top.
class ParvelDisclosure : public QWidget {
    Q_OBJECT
public:
    // `content` (may be null) is reparented below the title; more can be added through
    // contentLayout().
    ParvelDisclosure(QString title, QString symbol, QWidget *content = nullptr,
                     QWidget *parent = nullptr);

    QVBoxLayout *contentLayout() const { return m_contentLayout; }
    QAbstractButton *toggleButton() const { return m_toggle; }
    bool isExpanded() const;
    void setExpanded(bool expanded);

Q_SIGNALS:
    void expandedChanged(bool expanded);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QAbstractButton *m_toggle = nullptr;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
};

} // namespace parvel
