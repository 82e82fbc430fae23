#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

namespace lumo::test {

// A real HTTPS server on 127.0.0.1 (tests/support/https_host.py) with a test CA made at test
// time. Its answers come from routes the test sets, and may change between requests.
class HttpsHost
{
public:
    explicit HttpsHost(bool trusted = true);
    ~HttpsHost();

    void setRoutes(const QJsonObject &routes);
    QUrl url(const QString &pathAndQuery) const;
    QString caFile() const;
    // Every request so far: {"path": ..., "headers": {...}}.
    QJsonArray requests() const;
    int port() const { return m_port; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

} // namespace lumo::test
