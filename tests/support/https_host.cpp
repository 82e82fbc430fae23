#include "https_host.h"

#include "temp_folder.h"

#include <QFile>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace lumo::test {

HttpsHost::HttpsHost(bool trusted)
{
    setRoutes({});
    QStringList args{sourcePath(u"tests/support/https_host.py"_s), m_dir.path()};
    if (!trusted)
        args.append(u"--untrusted"_s);
    m_process.start(u"python3"_s, args);
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(60000))
            qFatal("the test HTTPS host did not start: %s",
                   m_process.readAllStandardError().constData());
    }
    const QByteArray line = m_process.readLine().trimmed();
    if (!line.startsWith("PORT "))
        qFatal("unexpected output of the test HTTPS host: %s", line.constData());
    m_port = line.mid(5).toInt();
}

HttpsHost::~HttpsHost()
{
    m_process.kill();
    m_process.waitForFinished(5000);
}

void HttpsHost::setRoutes(const QJsonObject &routes)
{
    const QString path = m_dir.filePath(u"routes.json"_s);
    QFile f(path + u".new"_s);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write routes");
    f.write(QJsonDocument(routes).toJson());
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
