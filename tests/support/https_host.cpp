#include "https_host.h"

#include "linux_host.h"
#include "temp_folder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>

using namespace Qt::StringLiterals;

namespace lumo::test {

HttpsHost::HttpsHost(bool trusted)
{
    setRoutes({});
    QStringList args{sourcePath(u"tests/support/https_host.py"_s), hostPath(m_dir.path())};
    if (!trusted)
        args.append(u"--untrusted"_s);
#ifdef Q_OS_WIN
    // Wine hands a Linux program neither a handle to wait on nor its output: the host says its
    // port in a file, and ends when the test leaves a stop file.
    if (!startHostProgram(u"python3"_s, args))
        qFatal("the test HTTPS host did not start");
#else
    // A test that aborts leaves no stop file; the host then ends with it rather than holding
    // the test runner's output open for an hour.
    args << u"--parent"_s << QString::number(QCoreApplication::applicationPid());
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    m_process.start(u"python3"_s, args);
#endif
    const QString portFile = m_dir.filePath(u"port"_s);
    const QDeadlineTimer deadline(60000);
    while (!QFileInfo::exists(portFile)) {
        if (deadline.hasExpired())
            qFatal("the test HTTPS host did not start within a minute");
#ifdef Q_OS_WIN
        QThread::msleep(20);
#else
        if (m_process.waitForFinished(20) || m_process.state() == QProcess::NotRunning)
            qFatal("the test HTTPS host ended before listening (its messages are above)");
#endif
    }
    QFile port(portFile);
    if (!port.open(QIODevice::ReadOnly))
        qFatal("cannot read the test HTTPS host's port");
    m_port = port.readAll().trimmed().toInt();
}

HttpsHost::~HttpsHost()
{
    QFile stop(m_dir.filePath(u"stop"_s));
    (void)stop.open(QIODevice::WriteOnly);
    stop.close();
#ifndef Q_OS_WIN
    m_process.kill();
    m_process.waitForFinished(5000);
#endif
}

void HttpsHost::setRoutes(const QJsonObject &routes)
{
    // Files to serve are named the way the host names them.
    QJsonObject named = routes;
    for (auto it = named.begin(); it != named.end(); ++it) {
        QJsonObject answer = it->toObject();
        if (answer.contains(u"body_file"_s)) {
            answer[u"body_file"_s] = hostPath(answer[u"body_file"_s].toString());
            *it = answer;
        }
    }
    const QString path = m_dir.filePath(u"routes.json"_s);
    QFile f(path + u".new"_s);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write routes");
    f.write(QJsonDocument(named).toJson());
    f.close();
    QFile::remove(path);
    QFile::rename(path + u".new"_s, path);
}

QUrl HttpsHost::url(const QString &pathAndQuery) const
{
    return QUrl(u"https://localhost:%1%2"_s.arg(m_port).arg(pathAndQuery));
}

QString HttpsHost::caFile() const
{
    return m_dir.filePath(u"ca.pem"_s);
}

QJsonArray HttpsHost::requests() const
{
    QJsonArray list;
    QFile f(m_dir.filePath(u"requests.jsonl"_s));
    if (!f.open(QIODevice::ReadOnly))
        return list;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (!line.isEmpty())
            list.append(QJsonDocument::fromJson(line).object());
    }
    return list;
}

} // namespace lumo::test
