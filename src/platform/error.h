#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace lumo {

// Every failure a user has to see travels as this one type; its text is shown as it stands.
class Error : public std::exception
{
public:
    explicit Error(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

    const QString &message() const noexcept { return m_message; }
    // The message in UTF-8, for code that knows only std::exception (it ends at a NUL character
    // of the message). It lives as long as the error.
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

} // namespace lumo
