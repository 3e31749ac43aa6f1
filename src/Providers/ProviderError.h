#pragma once

#include <QString>

#include <exception>
#include <string>

// An engine failure the engine describes itself; `message` is what the user sees.
// Thrown through coroutines and snapshot streams.
class ProviderError : public std::exception {
public:
    explicit ProviderError(QString message) : m_message(std::move(message)), m_utf8(m_message.toStdString()) {}
    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.c_str(); }

    // A failure in the engine's own words (a server's error text): it can quote the copied
    // text, so logs and records keep it private.
    static ProviderError quoting(QString message) {
        ProviderError e(std::move(message));
        e.m_quotesInput = true;
        return e;
    }
    bool quotesInput() const noexcept { return m_quotesInput; }

private:
    QString m_message;
    std::string m_utf8;
    bool m_quotesInput = false;
};
