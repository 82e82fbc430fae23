#pragma once

#include <QString>
#include <exception>

namespace lumo {

// Every failure a user has to see travels as this one type; its text is shown as it stands.
class Error : public std::exception
{
public:
    explicit Error(QString message) : m_message(std::move(message)) {}

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return "lumo::Error"; }

private:
    QString m_message;
};

} // namespace lumo
