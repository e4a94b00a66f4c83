/*
 * Makes chosen buttons appear to assistive technology as page tabs or radio buttons. setChoiceRole
 * stores the role as a dynamic property on the button and registers a factory with Qt; when Qt
 * needs an interface, the factory reads that property and wraps the button. The wrapper reads name
 * and checked state from the button on each query, so it holds no copy to keep in step.
 */
#include "design/ParvelAccessibility.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QVariant>

namespace parvel::ParvelAccessibility {

namespace {

constexpr char roleProperty[] = "parvelChoiceRole";

class AccessibleChoice final : public QAccessibleWidget {
public:
    AccessibleChoice(QAbstractButton *button, ChoiceRole role)
        : QAccessibleWidget(button,
              role == ChoiceRole::pageTab ? QAccessible::PageTab : QAccessible::RadioButton)
        , m_choice(role)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const QString name = button()->accessibleName();
            // Without an explicit name the label serves, less its mnemonic marks: "&Models" is
            // read as "Models".
            return name.isEmpty() ? button()->text().remove(u'&') : name;
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = button()->isChecked();
        // Tabs express the current choice as selected, so the checked state is reported in both
        // forms.
        if (m_choice == ChoiceRole::pageTab) {
            s.selectable = true;
            s.selected = button()->isChecked();
        }
        return s;
    }

    QStringList actionNames() const override
    {
        return { pressAction(), toggleAction() };
    }

    void doAction(const QString &action) override
    {
        // Needed for the toggle branch above all: click() ignores a disabled button by itself, but
        // toggle() would still change it.
        if (!button()->isEnabled())
            return;
        if (action == pressAction())
            button()->click();
        else if (action == toggleAction())
            button()->toggle();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    // The cast holds because the constructor accepts nothing but a QAbstractButton.
    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }

    ChoiceRole m_choice;
};

QAccessibleInterface *choiceFactory(const QString &, QObject *object)
{
    auto *button = qobject_cast<QAbstractButton *>(object);
    // Returning null declines the object, so Qt goes on to its other factories; buttons without
    // the property keep their usual interface.
    if (!button)
        return nullptr;
    const QVariant role = button->property(roleProperty);
    if (!role.isValid())
        return nullptr;
    return new AccessibleChoice(button, ChoiceRole(role.toInt()));
}

} // namespace

void setChoiceRole(QAbstractButton *button, ChoiceRole role)
{
    static const bool installed = [] {
        QAccessible::installFactory(choiceFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // Must precede the query below, which may run choiceFactory and so needs the property in
    // place.
    button->setProperty(roleProperty, int(role));
    // An interface made before the role was set (an accessibility event during construction)
    // would stay cached as a plain button: replace it.
    QAccessibleInterface *made = QAccessible::queryAccessibleInterface(button);
    if (made && !dynamic_cast<AccessibleChoice *>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

} // namespace parvel::ParvelAccessibility
