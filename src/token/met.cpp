#include "met.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace Qt::StringLiterals;

namespace lumo {

met::met(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(PollIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &met::poll);
}

void met::start()
{
    m_saved = QGuiApplication::clipboard()->text();
    poll();
}

void met::poll()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard->text().startsWith(u"oauth:"_s)) {
        m_timer.start();
        return;
    }
    const QString token = clipboard->text().mid(6);
    Q_EMIT tokenCaptured(token);
    clipboard->setText(m_saved);
    Q_EMIT finished();
}

} // namespace lumo
