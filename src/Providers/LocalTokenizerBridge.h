#pragma once

#include "LocalModel/ModelTokenizer.h"

#include <memory>

// The tokenizer library's tokenizer, seen through the runtime's tokenizer interface.
// Everything forwards unchanged, except that the library's "no chat template" failure
// becomes the runtime's own MissingChatTemplateError.
class LocalTokenizerBridge final : public ModelTokenizer {
public:
    explicit LocalTokenizerBridge(std::shared_ptr<ModelTokenizer> upstream) : m_upstream(std::move(upstream)) {}

    QList<int> encode(const QString& text, bool addSpecialTokens) const override;
    QString decode(const QList<int>& tokens, bool skipSpecialTokens) const override;
    std::optional<int> tokenToId(const QString& token) const override;
    std::optional<QString> idToToken(int id) const override;
    std::optional<QString> bosToken() const override;
    std::optional<QString> eosToken() const override;
    std::optional<QString> unknownToken() const override;
    QList<int> applyChatTemplate(const QList<QVariantMap>& messages, const std::optional<QVariantList>& tools,
                                 const std::optional<QVariantMap>& additionalContext) const override;

    const std::shared_ptr<ModelTokenizer>& upstream() const { return m_upstream; }

private:
    std::shared_ptr<ModelTokenizer> m_upstream;
};
