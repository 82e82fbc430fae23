#pragma once

#include <QString>
#include <QStringList>

class QComboBox;
class QListWidget;

// How the window's controls hold the settings record's values.
namespace lumo::controls {

// The controls hold line breaks as LF; the record's memo texts use CR LF.
QString memoToControl(const QString &memo);
QString memoFromControl(const QString &text);
// A row outside the entries leaves none selected; writing runs no handler (the window's listen
// to `activated`, which only a user's pick emits).
void setRow(QComboBox *combo, int row);
QStringList entries(const QListWidget *list);
void deleteSelected(QListWidget *list);

} // namespace lumo::controls
