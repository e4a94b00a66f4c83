#pragma once

#include <QVBoxLayout>
#include <QWidget>

#include <utility>
#include <vector>

namespace parvel {

// Child widgets made from a value (a list, mostly) in a column of their own, and made again
// only when the value changed: an unchanged value leaves them, and whatever the user did to
// them, alone. Place layout() where the widgets belong.
template<class Value> class WidgetRepeater {
public:
    // The column's layout; whoever adds it to theirs owns it.
    QVBoxLayout *layout() const { return m_layout; }

    // When `value` differs from the one shown, the widgets go and `make(value, add)` makes the
    // new ones: each widget given to `add` joins the column, in that order.
    template<class Make> void show(const Value &value, Make &&make)
    {
        if (value == m_shown)
            return;
        m_shown = value;
        for (QWidget *widget : m_widgets)
            widget->deleteLater();
        m_widgets.clear();
        std::forward<Make>(make)(m_shown, [this](QWidget *widget) {
            m_layout->addWidget(widget);
            m_widgets.push_back(widget);
        });
    }

private:
    QVBoxLayout *m_layout = new QVBoxLayout;
    Value m_shown {};
    std::vector<QWidget *> m_widgets;
};

} // namespace parvel
