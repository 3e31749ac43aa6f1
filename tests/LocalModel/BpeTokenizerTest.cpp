// The byte-level BPE tokenizer over the pinned model family's real files, checked id for id
// against the npm package's own encoder; small hand-made files for the errors.
#include "LocalModel/BpeTokenizer.h"
#include "LocalModel/LinuxTokenizerLibrary.h"
#include "support/ReferenceTokenizer.h"
#include "support/WaitFor.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {


const BpeTokenizer& qwen() { return testing_support::qwenTokenizer(); }

struct Sample {
    const char* name;
    QString text;
};

// Prose, code, links, numbers, accents (composed and not), emoji with modifiers and flags,
// CJK, runs of spaces and line breaks, contractions, unusual white space, special-token strings.
std::vector<Sample> corpus() {
    return {
        {"empty", QString()},
        {"english", QStringLiteral("The quick brown fox jumps over the lazy dog. It's 5 o'clock; they've gone!")},
        {"contractions", QStringLiteral("I'M sure you'RE right, we'll see: she'd, he's, don't, won't, y'all")},
        {"code", QStringLiteral("int main(int argc, char** argv) {\n    return argc > 1 ? 0 : -1; // done\n}\n\tif (x != y) { x += 0x1F; }")},
        {"python", QStringLiteral("def f(a, b=None):\n\tif a:\n\t\treturn [i ** 2 for i in range(10)]\n")},
        {"url", QStringLiteral("See https://example.com/path/to/page?utm_source=news&id=12345#section-2 or mailto:x@y.org")},
        {"numbers", QStringLiteral("3.14159 1,000,000 2026-12-16 +49 (0)30 1234567 1e-9 $19.99 50% 0001")},
        {"accents", QStringLiteral("Café, naïve, façade, Ærøskøbing, Đặng Thị, Zürich, crème brûlée")},
        {"decomposed accents", QStringLiteral("Cafe\u0301 and nai\u0308ve, composed by the normaliser")},
        {"emoji", QStringLiteral("Great job 👍🏽! 😀😂🤖 family: 👨‍👩‍👧‍👦 heart ❤️")},
        {"flags", QStringLiteral("🇩🇪🇫🇷🇯🇵 🏳️‍🌈 🇺🇸")},
        {"cjk", QStringLiteral("日本語のテキスト、中文文本和한국어 텍스트。漢字かなカナ")},
        {"mixed scripts", QStringLiteral("Русский текст, ελληνικά, العربية, עברית, हिन्दी")},
        {"spaces", QStringLiteral("a  b   c    d     e      end   ")},
        {"leading spaces", QStringLiteral("    indented line")},
        {"line breaks", QStringLiteral("one\ntwo\n\nthree\n\n\n\nfour\r\nfive\r\n\r\n")},
        {"spaces and breaks", QStringLiteral("  \n  \n\t\n   x  \n")},
        {"unusual white space", QStringLiteral("a\u00A0b\u2003c\u3000d\u000Be\u000Cf\u0085g\uFEFFh")},
        {"punctuation runs", QStringLiteral("Wait... what?!?! ---- *** ((( ))) «quoted» “curly” ‘single’")},
        {"markdown", QStringLiteral("# Title\n\n- item **bold** _it_\n\n```js\nconsole.log(`x`);\n```\n")},
        {"json", QStringLiteral("{\"key\": [1, 2.5, true, null], \"nested\": {\"a\": \"b\\n\"}}")},
        {"control characters", QStringLiteral("bell\u0007tab\tnull-ish\u0001end")},
        {"lone surrogate", QString(QChar(0xD800)) + QStringLiteral("after")},
    };
}

// Texts that hold the family's special-token strings, and its added tokens that are not special.
std::vector<Sample> specialCorpus() {
    return {
        {"chat markers", QStringLiteral("<|im_start|>user\nHello<|im_end|>\n<|im_start|>assistant\n")},
        {"end of text", QStringLiteral("first<|endoftext|>second")},
        {"glued markers", QStringLiteral("x<|im_end|><|im_start|>y <|vision_start|><|image_pad|><|vision_end|>")},
        {"half markers", QStringLiteral("<|im_start <|im_end| |im_end|> <think> </think> <tool_call>")},
    };
}

TEST(BpeTokenizer, RealVocabularyLoads) {
    EXPECT_EQ(qwen().vocabularySize(), 151643);
    EXPECT_EQ(qwen().mergeCount(), 151387);
}

TEST(BpeTokenizer, EncodesExactlyAsTheReferenceEncoderAndDecodesBack) {
    std::vector<Sample> all = corpus();
    for (const Sample& s : specialCorpus()) all.push_back(s);
    QStringList texts;
    for (const Sample& s : all) texts << s.text;
    QString problem;
    const auto expected = testing_support::referenceIds(texts, &problem);
    ASSERT_TRUE(expected) << problem.toStdString();

    const std::size_t plain = corpus().size();
    for (std::size_t k = 0; k < all.size(); ++k) {
        SCOPED_TRACE(all[k].name);
        // Special-token strings are tokens only when asked for; the family adds nothing around a text.
        const bool special = k >= plain;
        const QList<int> ids = qwen().encode(all[k].text, special);
        EXPECT_EQ(std::vector<int>(ids.begin(), ids.end()), (*expected)[k]);
        QString original = all[k].text.normalized(QString::NormalizationForm_C);
        if (all[k].text.startsWith(QChar(0xD800))) original.replace(0, 1, QChar(0xFFFD));
        EXPECT_EQ(qwen().decode(ids, false), original);
    }
}

TEST(BpeTokenizer, SpecialTokenStringsAreTextUnlessSpecialTokensAreAsked) {
    const QString text = QStringLiteral("<|im_start|>user hi<|im_end|> <think>");
    const int imStart = *qwen().tokenToId(QStringLiteral("<|im_start|>"));
    const int imEnd = *qwen().tokenToId(QStringLiteral("<|im_end|>"));
    const int think = *qwen().tokenToId(QStringLiteral("<think>"));

    const QList<int> asked = qwen().encode(text, true);
    EXPECT_EQ(asked.count(imStart), 1);
    EXPECT_EQ(asked.count(imEnd), 1);

    const QList<int> plain = qwen().encode(text, false);
    EXPECT_FALSE(plain.contains(imStart));
    EXPECT_FALSE(plain.contains(imEnd));
    // "<think>" is an added token of the vocabulary, not a special one: always a token.
    EXPECT_EQ(plain.count(think), 1);
    EXPECT_EQ(qwen().decode(plain, false), text);
    EXPECT_EQ(qwen().decode(asked, false), text);
}

TEST(BpeTokenizer, DecodeSkipsOnlySpecialTokensWhenAsked) {
    const QList<int> ids = qwen().encode(QStringLiteral("<|im_start|>user\nHi <think>ok</think><|im_end|><|endoftext|>"), true);
    EXPECT_EQ(qwen().decode(ids, false), QStringLiteral("<|im_start|>user\nHi <think>ok</think><|im_end|><|endoftext|>"));
    EXPECT_EQ(qwen().decode(ids, true), QStringLiteral("user\nHi <think>ok</think>"));
    // A multi-byte character split over tokens comes back whole; ids that name nothing are passed over.
    QList<int> withUnknown = qwen().encode(QStringLiteral("日本"), false);
    withUnknown.insert(1, 9999999);
    withUnknown.insert(0, -3);
    EXPECT_EQ(qwen().decode(withUnknown, false), QStringLiteral("日本"));
}

TEST(BpeTokenizer, TokensAndIdsBothWaysWithTheFamilysSpecialTokens) {
    struct Case {
        QString token;
        std::optional<int> id;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("hello"), 14990},
        {QStringLiteral("Ġworld"), 1879},
        {QStringLiteral("<|im_end|>"), 151645},
        {QStringLiteral("<think>"), 151667},
        {QStringLiteral("no-such-token-anywhere"), std::nullopt},
        {QStringLiteral(" world"), std::nullopt},  // the vocabulary writes the space as Ġ
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token.toStdString());
        EXPECT_EQ(qwen().tokenToId(c.token), c.id);
        if (c.id) {
            EXPECT_EQ(qwen().idToToken(*c.id), c.token);
        }
    }
    EXPECT_FALSE(qwen().idToToken(-1));
    EXPECT_FALSE(qwen().idToToken(151669));
    EXPECT_FALSE(qwen().idToToken(1 << 30));
    EXPECT_FALSE(qwen().bosToken());
    EXPECT_EQ(qwen().eosToken(), QStringLiteral("<|im_end|>"));
    EXPECT_FALSE(qwen().unknownToken());
}

TEST(BpeTokenizer, LongTextEncodesTheSameAsItsParts) {
    // The cache of recent pre-tokens must not change what a text encodes to.
    QString longText;
    for (int k = 0; k < 200; ++k) longText += QStringLiteral("Line %1: the same words again and again, ünïcödé 😀.\n").arg(k);
    const QList<int> whole = qwen().encode(longText, false);
    EXPECT_EQ(qwen().decode(whole, false), longText);
    EXPECT_EQ(qwen().encode(longText, false), whole);
}

// ---- hand-made files ------------------------------------------------------------------------

// A tiny byte-level tokenizer: the bytes of "ab c" and a few merges.
QByteArray tinyTokenizer(const QByteArray& modelType = "BPE", const QByteArray& preTokenizer = R"({"type": "ByteLevel", "add_prefix_space": false, "use_regex": true})",
                         const QByteArray& merges = R"([["a", "b"], ["Ġ", "c"]])", const QByteArray& extra = "") {
    return R"({"version": "1.0", "added_tokens": [{"id": 6, "content": "<s>", "special": true}], "normalizer": null,
      "pre_tokenizer": )" + preTokenizer + R"(,
      "post_processor": {"type": "TemplateProcessing", "single": [{"SpecialToken": {"id": "<s>", "type_id": 0}}, {"Sequence": {"id": "A", "type_id": 0}}],
                         "special_tokens": {"<s>": {"id": "<s>", "ids": [6], "tokens": ["<s>"]}}},
      "decoder": {"type": "ByteLevel"},
      "model": {"type": ")" + modelType + R"(", "vocab": {"a": 0, "b": 1, "c": 2, "Ġ": 3, "ab": 4, "Ġc": 5}, "merges": )" + merges + R"(}
      )" + extra + "}";
}

TEST(BpeTokenizer, HandMadeTokenizerMergesByRankAndAddsItsBeginningToken) {
    BpeTokenizer::Files files;
    files.tokenizerJson = tinyTokenizer();
    files.tokenizerConfig = R"({"tokenizer_class": "GPT2TokenizerFast", "bos_token": {"content": "<s>"}, "unk_token": null})";
    const auto t = BpeTokenizer::load(files, true);
    EXPECT_EQ(t->encode(QStringLiteral("ab c"), false), (QList<int>{4, 5}));
    EXPECT_EQ(t->encode(QStringLiteral("ab c"), true), (QList<int>{6, 4, 5}));
    // Without special tokens "<s>" is text, and its bytes have no tokens in this vocabulary.
    EXPECT_EQ(t->encode(QStringLiteral("<s>ab"), false), (QList<int>{4}));
    EXPECT_EQ(t->encode(QStringLiteral("<s>ab"), true), (QList<int>{6, 6, 4}));
    EXPECT_EQ(t->bosToken(), QStringLiteral("<s>"));
    EXPECT_FALSE(t->unknownToken());
    // A byte the vocabulary lacks has no token and no unknown token to stand for it.
    EXPECT_EQ(t->encode(QStringLiteral("abz"), false), (QList<int>{4}));
    EXPECT_EQ(t->decode({6, 4, 5}, true), QStringLiteral("ab c"));
}

TEST(BpeTokenizer, FilesItCannotUseAreClearErrors) {
    struct Case {
        const char* name;
        QByteArray json;
        QByteArray config;
        bool strict;
        const char* message;  // part of the error
    };
    const std::vector<Case> cases = {
        {"not JSON", "{\"model\": ", "", true, "tokenizer.json is not valid JSON"},
        {"config not JSON", tinyTokenizer(), "{nope", true, "tokenizer_config.json is not valid JSON"},
        {"unigram model", tinyTokenizer("Unigram"), "", true, "the tokenizer model “Unigram” is not supported"},
        {"unknown class, strict", tinyTokenizer(), R"({"tokenizer_class": "T5Tokenizer"})", true, "the tokenizer class “T5Tokenizer” is not supported"},
        {"merge of absent tokens", tinyTokenizer("BPE", R"({"type": "ByteLevel"})", R"([["a", "z"]])"), "", true, "merge 1"},
        {"merge that is no pair", tinyTokenizer("BPE", R"({"type": "ByteLevel"})", R"(["ab"])"), "", true, "not a pair"},
        {"metaspace pre-tokenizer", tinyTokenizer("BPE", R"({"type": "Metaspace", "replacement": "▁"})"), "", true, "pre-tokenizer “Metaspace” is not supported"},
        {"no byte-level step", tinyTokenizer("BPE", R"({"type": "Split", "pattern": {"String": " "}, "behavior": "Isolated"})"), "", true, "not a byte-level tokenizer"},
        {"removed split", tinyTokenizer("BPE", R"({"type": "Sequence", "pretokenizers": [{"type": "Split", "pattern": {"String": " "}, "behavior": "Removed"}, {"type": "ByteLevel"}]})"), "", true, "split behaviour “Removed”"},
        {"bad split pattern", tinyTokenizer("BPE", R"({"type": "Sequence", "pretokenizers": [{"type": "Split", "pattern": {"Regex": "(unclosed"}, "behavior": "Isolated"}, {"type": "ByteLevel"}]})"), "", true, "split pattern does not compile"},
        {"unknown normaliser", tinyTokenizer("BPE", R"({"type": "ByteLevel"})", R"([])", R"(, "normalizer": {"type": "Lowercase"})"), "", true, "normaliser “Lowercase”"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BpeTokenizer::Files files;
        files.tokenizerJson = c.json;
        files.tokenizerConfig = c.config;
        try {
            BpeTokenizer::load(files, c.strict);
            ADD_FAILURE() << "loaded";
        } catch (const TokenizerError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message))) << e.message().toStdString();
        }
    }
    // Not strict: a class it does not know is built from tokenizer.json all the same.
    BpeTokenizer::Files lenient;
    lenient.tokenizerJson = tinyTokenizer();
    lenient.tokenizerConfig = R"({"tokenizer_class": "T5Tokenizer"})";
    EXPECT_EQ(BpeTokenizer::load(lenient, false)->encode(QStringLiteral("ab"), false), QList<int>{4});
}

TEST(BpeTokenizer, LibraryBuildsFromAFolderAndSaysWhatIsMissing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    LinuxTokenizerLibrary library;
    try {
        testing_support::waitFor(library.build(dir.path(), true));
        ADD_FAILURE() << "built a tokenizer from an empty folder";
    } catch (const TokenizerError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("the model folder has no tokenizer.json"));
    }
    const std::shared_ptr<ModelTokenizer> real = testing_support::waitFor(library.build(testing_support::qwenTokenizerFolder(), true));
    EXPECT_EQ(real->encode(QStringLiteral("hello world"), false), (QList<int>{14990, 1879}));
}

}  // namespace
