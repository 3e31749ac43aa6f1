#include "Providers/LocalTokenizerBridge.h"

#include "LocalModel/TokenizerLibrary.h"

QList<int> LocalTokenizerBridge::encode(const QString& text, bool addSpecialTokens) const {
    return m_upstream->encode(text, addSpecialTokens);
}

QString LocalTokenizerBridge::decode(const QList<int>& tokens, bool skipSpecialTokens) const {
    return m_upstream->decode(tokens, skipSpecialTokens);
}

std::optional<int> LocalTokenizerBridge::tokenToId(const QString& token) const { return m_upstream->tokenToId(token); }
std::optional<QString> LocalTokenizerBridge::idToToken(int id) const { return m_upstream->idToToken(id); }
std::optional<QString> LocalTokenizerBridge::bosToken() const { return m_upstream->bosToken(); }
std::optional<QString> LocalTokenizerBridge::eosToken() const { return m_upstream->eosToken(); }
std::optional<QString> LocalTokenizerBridge::unknownToken() const { return m_upstream->unknownToken(); }

QList<int> LocalTokenizerBridge::applyChatTemplate(const QList<QVariantMap>& messages,
                                                   const std::optional<QVariantList>& tools,
                                                   const std::optional<QVariantMap>& additionalContext) const {
    try {
        return m_upstream->applyChatTemplate(messages, tools, additionalContext);
    } catch (const TokenizerLibrary::NoChatTemplateError&) {
        throw MissingChatTemplateError();
    }
}
