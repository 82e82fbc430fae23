#include "launcher.h"

#include <QDesktopServices>
#include <QProcess>

namespace lumo::launcher {

void openUrl(const QUrl &url)
{
    QDesktopServices::openUrl(url);
}

bool startProgram(const QString &program, const QString &argument)
{
    return QProcess::startDetached(program, {argument});
}

void openFolder(const QString &folder)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace lumo::launcher
