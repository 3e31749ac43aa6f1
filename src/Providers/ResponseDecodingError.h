#pragma once

#include <QString>

#include <exception>
#include <string>

// A server's reply that does not have the expected form. Passed on unchanged by the engines.
class ResponseDecodingError : public std::exception {
public:
    explicit ResponseDecodingError(QString detail = {})
        : m_message(QStringLiteral("The data couldn\u2019t be read because it isn\u2019t in the correct format.")),
          m_detail(std::move(detail)), m_utf8(m_message.toStdString()) {}
    const QString& message() const noexcept { return m_message; }
    const QString& detail() const noexcept { return m_detail; }
    const char* what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_message;
    QString m_detail;
    std::string m_utf8;
};
