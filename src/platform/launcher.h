#pragma once

#include <QString>
#include <QUrl>

// Opening addresses and folders through the desktop, and starting a chosen program.
namespace lumo::launcher {

// The desktop's default handler (the default browser for http and https).
void openUrl(const QUrl &url);
// Starts `program` with `argument` as its only argument, directly: no shell reads either.
// Empty when it started; otherwise the system's reason why not.
QString startProgram(const QString &program, const QString &argument);
void openFolder(const QString &folder);

} // namespace lumo::launcher
