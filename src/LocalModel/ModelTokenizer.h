#pragma once

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <exception>
#include <optional>

// A model's tokenizer as the local model runtime uses it.
class ModelTokenizer {
public:
    virtual ~ModelTokenizer() = default;

    virtual QList<int> encode(const QString& text, bool addSpecialTokens) const = 0;
    virtual QString decode(const QList<int>& tokens, bool skipSpecialTokens) const = 0;
    virtual std::optional<int> tokenToId(const QString& token) const = 0;
    virtual std::optional<QString> idToToken(int id) const = 0;
    virtual std::optional<QString> bosToken() const = 0;
    virtual std::optional<QString> eosToken() const = 0;
    virtual std::optional<QString> unknownToken() const = 0;
    // Messages are dictionaries ("role", "content", ...); throws when the model cannot render them.
    virtual QList<int> applyChatTemplate(const QList<QVariantMap>& messages,
                                         const std::optional<QVariantList>& tools,
                                         const std::optional<QVariantMap>& additionalContext) const = 0;
};

// The runtime's own error for a model folder without a chat template.
class MissingChatTemplateError : public std::exception {
public:
    const char* what() const noexcept override { return "the model has no chat template"; }
};
