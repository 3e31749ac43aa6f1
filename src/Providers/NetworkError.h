#pragma once

#include <QString>

#include <exception>
#include <string>

// A transport failure of an HTTP exchange (no server, refused or dropped connection,
// time-out). Passed on unchanged by the engines; `message` is what the user sees.
class NetworkError : public std::exception {
public:
    enum class Kind { connectionFailed, timedOut, other };
    NetworkError(Kind kind, QString message)
        : m_kind(kind), m_message(std::move(message)), m_utf8(m_message.toStdString()) {}
    Kind kind() const noexcept { return m_kind; }
    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.c_str(); }

private:
    Kind m_kind;
    QString m_message;
    std::string m_utf8;
};
