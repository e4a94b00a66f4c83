/*
 * Lets the user change a number with two buttons or the keyboard, within limits that the owner
 * sets. Both routes go through stepBy(), which asks stepped() for the next value, stores it and
 * emits userChangedValue(). updateButtons() asks the same function, so a button is enabled exactly
 * when a step that way is possible.
 */
#include "views/model_chooser/LimitStepper.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace parvel {

LimitStepper::LimitStepper(QWidget *parent)
    : QWidget(parent)
    , m_label(new QLabel(this))
    , m_down(new QToolButton(this))
    , m_up(new QToolButton(this))
{
    // A plain QWidget takes no focus by default, and without focus keyPressEvent() would not get
    // the keys.
    setFocusPolicy(Qt::StrongFocus);
    m_label->setTextFormat(Qt::PlainText);
    m_down->setText(u"\u2212"_s);
    m_up->setText(u"+"_s);
    m_down->setObjectName(u"decrement"_s);
    m_up->setObjectName(u"increment"_s);
    m_down->setAccessibleName(u"Decrement"_s);
    m_up->setAccessibleName(u"Increment"_s);
    m_down->setAutoRepeat(true);
    m_up->setAutoRepeat(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(m_label, 1);
    layout->addWidget(m_down);
    layout->addWidget(m_up);
    connect(m_down, &QToolButton::clicked, this, [this] { stepBy(-1); });
    connect(m_up, &QToolButton::clicked, this, [this] { stepBy(1); });
}

// Stores the value unclamped and emits nothing, so an owner can call this from its
// userChangedValue() handler without starting a loop.
void LimitStepper::setContent(
    const QString &label, qint64 value, qint64 minimum, qint64 maximum, qint64 step)
{
    if (m_label->text() != label)
        m_label->setText(label);
    setAccessibleName(label);
    m_value = value;
    m_minimum = minimum;
    m_maximum = maximum;
    m_step = step;
    updateButtons();
}

std::optional<qint64> LimitStepper::stepped(
    qint64 value, int direction, qint64 minimum, qint64 maximum, qint64 step)
{
    if (minimum > maximum || step <= 0)
        return std::nullopt;
    // Only the bound in the direction of travel counts. With a range of 512 to 2048 and a step of
    // 1000, 3000 cannot go up but can go down, to 2000.
    if (direction > 0 ? value >= maximum : value <= minimum)
        return std::nullopt;
    const qint64 next = direction > 0 ? value + step : value - step;
    // A step that overshoots lands on the bound: in the same range 1500 goes up to 2048, not 2500.
    return std::clamp(next, minimum, maximum);
}

void LimitStepper::stepBy(int direction)
{
    const std::optional<qint64> next = stepped(m_value, direction, m_minimum, m_maximum, m_step);
    if (!next)
        return;
    // The new value and button states are in place before the signal, so a listener may read
    // value() or call setContent() at once.
    m_value = *next;
    updateButtons();
    Q_EMIT userChangedValue(m_value);
}

void LimitStepper::updateButtons()
{
    m_down->setEnabled(stepped(m_value, -1, m_minimum, m_maximum, m_step).has_value());
    m_up->setEnabled(stepped(m_value, 1, m_minimum, m_maximum, m_step).has_value());
}

void LimitStepper::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Plus) {
        stepBy(1);
        return;
    }
    if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Minus) {
        stepBy(-1);
        return;
    }
    // The base class ignores the event, which lets the parent handle it. The step keys return
    // earlier and stay consumed even at a bound, so they do not scroll the surroundings.
    QWidget::keyPressEvent(event);
}

} // namespace parvel
