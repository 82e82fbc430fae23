/*
 * Hands addresses and folders to the desktop and starts programs detached, so that they can
 * outlive this one.
 */
#include "launcher.h"

#include <QDesktopServices>
#include <QProcess>

using namespace Qt::StringLiterals;

namespace lumo::launcher {

void openUrl(const QUrl &url)
{
    QDesktopServices::openUrl(url);
}

QString startProgram(const QString &program, const QString &argument)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments({argument});
    if (process.startDetached())
        return {};
    // An empty result means success, so a failure without a text still needs one.
    const QString reason = process.errorString();
    return reason.isEmpty() ? u"Unknown error"_s : reason;
}

void openFolder(const QString &folder)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace lumo::launcher
