#pragma once

#include "LocalModel/ByteLevelBpe.h"
#include "LocalModel/ChatTemplate.h"
#include "LocalModel/ModelTokenizer.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Normalizer2;
class RegexPattern;
U_NAMESPACE_END

// A model folder's byte-level BPE tokenizer: the added tokens, the normaliser, the
// pre-tokenizer's split patterns (run with ICU), the BPE model, the post-processor's
// beginning and end tokens, the byte-level decoder, and the chat template.
class BpeTokenizer final : public ModelTokenizer {
public:
    struct Files {
        QByteArray tokenizerJson;                 // tokenizer.json
        QByteArray tokenizerConfig;               // tokenizer_config.json; may be empty
        std::optional<QString> chatTemplate;      // chat_template.jinja, when the folder has one
    };

    // Throws TokenizerError for files it cannot read or a tokenizer it does not know. Strict:
    // a tokenizer class it does not know is an error too, rather than a guess.
    static std::shared_ptr<BpeTokenizer> load(const Files& files, bool strict);
    ~BpeTokenizer() override;

    QList<int> encode(const QString& text, bool addSpecialTokens) const override;
    QString decode(const QList<int>& tokens, bool skipSpecialTokens) const override;
    std::optional<int> tokenToId(const QString& token) const override;
    std::optional<QString> idToToken(int id) const override;
    std::optional<QString> bosToken() const override { return m_bos; }
    std::optional<QString> eosToken() const override { return m_eos; }
    std::optional<QString> unknownToken() const override { return m_unknown; }
    // Throws TokenizerLibrary::NoChatTemplateError when the folder has no template, and
    // ChatTemplate::Error when the template cannot render the messages.
    QList<int> applyChatTemplate(const QList<QVariantMap>& messages, const std::optional<QVariantList>& tools,
                                 const std::optional<QVariantMap>& additionalContext) const override;

    // The prompt text the chat template makes of the messages, with the generation prompt.
    QString renderChatTemplate(const QList<QVariantMap>& messages, const std::optional<QVariantList>& tools,
                               const std::optional<QVariantMap>& additionalContext) const;
    // Encodes; special-token strings in the text are tokens only when `recogniseSpecial`,
    // the post-processor's tokens are added only when `postProcess`.
    std::vector<int> encodeIds(const QString& text, bool recogniseSpecial, bool postProcess) const;
    // A stretch [start, end) of a text in which added-token strings, special or not, are plain text.
    struct Span {
        qsizetype start = 0;
        qsizetype end = 0;
    };
    // The same, with added tokens recognised only outside the spans (sorted, not overlapping):
    // none starts in a span or reaches into one.
    std::vector<int> encodeIds(const QString& text, bool recogniseSpecial, bool postProcess,
                               const std::vector<Span>& plain) const;
    int vocabularySize() const { return m_model->size(); }
    int mergeCount() const { return m_model->mergeCount(); }
    ByteLevelBpe::CacheCounts cacheCounts() const { return m_model->cacheCounts(); }

    struct AddedToken {
        QString content;
        int id = 0;
        bool special = false;
        bool lstrip = false;
        bool rstrip = false;
        bool singleWord = false;
    };

private:
    BpeTokenizer() = default;
    void encodeSegment(const QString& segment, std::vector<int>& out) const;
    void encodePiece(const char16_t* text, qsizetype length, std::vector<int>& out) const;
    // The added token the text holds at `at` that ends by `limit`, if any.
    const AddedToken* addedTokenAt(const QString& text, qsizetype at, bool recogniseSpecial, qsizetype limit) const;
    // Where in the rendered prompt the messages' own texts stand, for those that hold an
    // added-token string; the others cannot be mistaken for what the template writes.
    std::vector<Span> messageSpans(const QList<QVariantMap>& messages, const std::optional<QVariantList>& tools,
                                   const std::optional<QVariantMap>& additionalContext, const QString& rendered) const;
    bool holdsAddedText(const QString& text) const;

    std::unique_ptr<ByteLevelBpe> m_model;
    std::vector<AddedToken> m_added;          // longest first, so the longest match wins
    std::vector<bool> m_addedFirstChar;       // UTF-16 units an added token starts with
    std::vector<int> m_addedIndexById;        // id → index in m_added, or -1
    std::vector<bool> m_specialById;
    std::vector<const icu::Normalizer2*> m_normalizers;
    std::vector<std::unique_ptr<icu::RegexPattern>> m_splits;  // applied in turn, matches kept
    bool m_addPrefixSpace = false;
    std::vector<int> m_prefixIds;             // what the post-processor puts around a text
    std::vector<int> m_suffixIds;
    bool m_cleanUpSpaces = false;
    std::optional<QString> m_bos, m_eos, m_unknown, m_pad;
    std::shared_ptr<const ChatTemplate> m_template;
    std::exception_ptr m_templateError;  // a template that did not parse: said when it is used
};
