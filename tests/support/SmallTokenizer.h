#pragma once

#include "LocalModel/ModelTokenizer.h"
#include "LocalModel/TokenizerLoader.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

// A tokenizer over the synthetic model's 256 ids: the chat template is the messages' UTF-16
// units folded into the vocabulary, and id n decodes to "<n>".
class SmallTokenizer final : public ModelTokenizer {
public:
    int endId = -1;

    QList<int> encode(const QString& text, bool) const override {
        QList<int> ids;
        for (QChar c : text) ids.append(2 + c.unicode() % 250);
        return ids;
    }
    QString decode(const QList<int>& tokens, bool) const override {
        QString text;
        for (int id : tokens) text += QStringLiteral("<%1>").arg(id);
        return text;
    }
    std::optional<int> tokenToId(const QString& token) const override {
        if (token == QStringLiteral("<end>") && endId >= 0) return endId;
        return std::nullopt;
    }
    std::optional<QString> idToToken(int) const override { return std::nullopt; }
    std::optional<QString> bosToken() const override { return std::nullopt; }
    std::optional<QString> eosToken() const override { return QStringLiteral("<end>"); }
    std::optional<QString> unknownToken() const override { return std::nullopt; }
    QList<int> applyChatTemplate(const QList<QVariantMap>& messages, const std::optional<QVariantList>&,
                                 const std::optional<QVariantMap>&) const override {
        QList<int> ids{1};
        for (const QVariantMap& m : messages) ids += encode(m.value("role").toString() + m.value("content").toString(), false);
        return ids;
    }
};

class SmallTokenizerLoader final : public TokenizerLoader {
public:
    explicit SmallTokenizerLoader(std::shared_ptr<SmallTokenizer> tokenizer) : m_tokenizer(std::move(tokenizer)) {}
    QCoro::Task<std::shared_ptr<ModelTokenizer>> load(QString) const override {
        std::shared_ptr<ModelTokenizer> out = m_tokenizer;
        co_return out;
    }

private:
    std::shared_ptr<SmallTokenizer> m_tokenizer;
};
