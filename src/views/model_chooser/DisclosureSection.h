#pragma once

#include <QWidget>

class QToolButton;
class QVBoxLayout;

namespace parvel {

// A titled section that starts collapsed and shows its content when opened.
class DisclosureSection final : public QWidget {
    Q_OBJECT

public:
    DisclosureSection(const QString &title, QWidget *parent = nullptr);

    QVBoxLayout *body() const { return m_body; }
    bool isExpanded() const;
    void setExpanded(bool expanded);
    QToolButton *toggle() const { return m_toggle; }

private:
    QToolButton *m_toggle;
    QWidget *m_content;
    QVBoxLayout *m_body;
};

} // namespace parvel
