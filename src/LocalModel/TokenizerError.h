#pragma once

#include <QString>

#include <stdexcept>

// A failure of the tokenizer library: a model folder it cannot read, a tokenizer it does not
// know, a chat template it cannot render. The message is a sentence for the user (lower case,
// no final full stop), as the engines' reasons are.
class TokenizerError : public std::runtime_error {
public:
    explicit TokenizerError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const noexcept { return m_message; }

private:
    QString m_message;
};
