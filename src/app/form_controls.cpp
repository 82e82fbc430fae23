/*
 * Carries values between the settings record and the window's controls: line breaks are converted
 * each way, rows are bounded, lists are read or trimmed, and a step can wait for a control's first
 * show.
 */
#include "form_controls.h"

#include <QComboBox>
#include <QEvent>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QWidget>
#include <utility>

using namespace Qt::StringLiterals;

namespace lumo::controls {

QString memoToControl(const QString &memo)
{
    QString text = memo;
    // CR LF pairs go first: were lone CRs replaced before them, each pair would become two line
    // breaks.
    return text.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
}

QString memoFromControl(const QString &text)
{
    QString memo = text;
    return memo.replace(u'\n', u"\r\n"_s);
}

void setMemo(QPlainTextEdit *edit, const QString &memo)
{
    const QString text = memoToControl(memo);
    if (edit->toPlainText() != text)
        edit->setPlainText(text);
}

namespace {

class FirstShow : public QObject
{
public:
    FirstShow(QWidget *control, std::function<void()> step)
        : QObject(control), m_step(std::move(step))
    {
        control->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            // Unhooked before the step runs, so a show it causes cannot run it again; deletion
            // waits for the event loop, as this object is still in use.
            watched->removeEventFilter(this);
            deleteLater();
            std::exchange(m_step, {})();
        }
        return false;
    }

private:
    std::function<void()> m_step;
};

} // namespace

void atFirstShow(QWidget *control, std::function<void()> step)
{
    if (control->isVisible())
        step();
    else
        new FirstShow(control, std::move(step));
}

void setRow(QComboBox *combo, int row)
{
    combo->setCurrentIndex(row >= 0 && row < combo->count() ? row : -1);
}

QStringList entries(const QListWidget *list)
{
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names.append(list->item(i)->text());
    return names;
}

void deleteSelected(QListWidget *list)
{
    // From the end, so that a removal shifts only rows already checked.
    for (int i = list->count() - 1; i >= 0; --i) {
        if (list->item(i)->isSelected())
            delete list->takeItem(i);
    }
}

} // namespace lumo::controls
