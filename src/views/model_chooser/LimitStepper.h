#pragma once

#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QToolButton;

namespace parvel {

// A labelled stepper over [minimum, maximum] by a step. It shows the value it is given, even
// one outside its range, and reports a new value only when the user steps: a value that the
// range would clamp is never written back on its own.
class LimitStepper final : public QWidget {
    Q_OBJECT

public:
    explicit LimitStepper(QWidget *parent = nullptr);

    void setContent(const QString &label, qint64 value, qint64 minimum, qint64 maximum,
        qint64 step);
    qint64 value() const { return m_value; }

    // The value one step up or down, kept within the range; none when that step is not
    // possible (already at or beyond the bound in that direction).
    static std::optional<qint64> stepped(
        qint64 value, int direction, qint64 minimum, qint64 maximum, qint64 step);

Q_SIGNALS:
    // Only after the user pressed a step button or an arrow key.
    void userChangedValue(qint64 value);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void stepBy(int direction);
    void updateButtons();

    QLabel *m_label;
    QToolButton *m_down;
    QToolButton *m_up;
    qint64 m_value = 0;
    qint64 m_minimum = 0;
    qint64 m_maximum = 0;
    qint64 m_step = 1;
};

} // namespace parvel
