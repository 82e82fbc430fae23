/*
 * Gives a combo box its own accessibility interface, so that assistive tools read the current
 * entry as its value and the caption as its name. Constructing the first box registers a factory
 * with Qt. Qt later calls that factory with a class name and an object, and gets back an adapter
 * that reads the live widget on each query and keeps no state of its own.
 */
#include "named_combo_box.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>

namespace lumo {
namespace {

class NamedComboBoxAccessible : public QAccessibleWidget
{
public:
    explicit NamedComboBoxAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::ComboBox)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        // The name is the accessible name or the caption of the label that has it as buddy.
        if (t == QAccessible::Value)
            return comboBox()->currentText();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        // The validity test comes first, since a query can arrive when the widget is already gone.
        s.expanded = isValid() && comboBox()->view() && comboBox()->view()->isVisible();
        return s;
    }

    // The only child is the list of entries, as in Qt's own.
    int childCount() const override { return comboBox()->view() ? 1 : 0; }
    QAccessibleInterface *child(int index) const override
    {
        if (index != 0 || !comboBox()->view())
            return nullptr;
        return QAccessible::queryAccessibleInterface(comboBox()->view());
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // Mirrors child(): the list is 0, and null or a foreign interface gives -1.
        return child && child->object() == comboBox()->view() ? 0 : -1;
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString &actionName) override
    {
        if (actionName != showMenuAction() && actionName != pressAction())
            return;
        // Both actions toggle the list: a second press closes it.
        if (comboBox()->view()->isVisible())
            comboBox()->hidePopup();
        else
            comboBox()->showPopup();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    // The cast holds because the factory builds this adapter only for NamedComboBox.
    QComboBox *comboBox() const { return static_cast<QComboBox *>(widget()); }
};

QAccessibleInterface *namedComboBoxAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1StringView(NamedComboBox::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new NamedComboBoxAccessible(static_cast<QWidget *>(object));
    // Null lets Qt go on to other factories and base classes.
    return nullptr;
}

} // namespace

NamedComboBox::NamedComboBox(QWidget *parent) : QComboBox(parent)
{
    // The static's initialiser runs once per process, however many boxes are made.
    static const bool installed = [] {
        QAccessible::installFactory(namedComboBoxAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace lumo
