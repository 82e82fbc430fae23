#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class QListWidget;
class QPlainTextEdit;
class QWidget;

// How the window's controls hold the settings record's values.
namespace lumo::controls {

// The controls hold line breaks as LF; the record's memo texts use CR LF.
QString memoToControl(const QString &memo);
QString memoFromControl(const QString &text);
// Shows the record's `memo` in `edit`, unless it shows that text already (at every start, the
// design's own): a new text is laid out anew, and the edit's cursor and undo steps start over.
void setMemo(QPlainTextEdit *edit, const QString &memo);
// A row outside the entries leaves none selected; writing runs no handler (the window's listen
// to `activated`, which only a user's pick emits).
void setRow(QComboBox *combo, int row);
QStringList entries(const QListWidget *list);
// Runs `step` as `control` is first shown, before it paints (at once if it shows already): for
// what a control on a page not shown yet needs only once it is seen.
void atFirstShow(QWidget *control, std::function<void()> step);
void deleteSelected(QListWidget *list);

} // namespace lumo::controls
