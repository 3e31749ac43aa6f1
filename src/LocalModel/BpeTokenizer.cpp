#include "LocalModel/BpeTokenizer.h"

#include "LocalModel/TokenizerLibrary.h"

#include <QStringList>

#include <nlohmann/json.hpp>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

using nlohmann::json;

namespace {

// The split pattern of byte-level pre-tokenizers that bring their own.
const char16_t* const kByteLevelPattern =
    u"'s|'t|'re|'ve|'m|'ll|'d| ?\\p{L}+| ?\\p{N}+| ?[^\\s\\p{L}\\p{N}]+|\\s+(?!\\S)|\\s+";

// Tokenizer classes that are byte-level BPE tokenizers read from tokenizer.json.
const QStringList kKnownClasses = {QStringLiteral("PreTrainedTokenizer"), QStringLiteral("GPT2Tokenizer"),
                                   QStringLiteral("Qwen2Tokenizer"), QStringLiteral("GPTNeoXTokenizer"),
                                   QStringLiteral("CodeGenTokenizer")};

[[noreturn]] void fail(const QString& problem) { throw TokenizerError(problem); }

QString q(const std::string& s) { return QString::fromStdString(s); }

std::string typeOf(const json& node) {
    if (!node.is_object()) return {};
    const auto it = node.find("type");
    return it != node.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool flag(const json& node, const char* key, bool fallback) {
    const auto it = node.find(key);
    return it != node.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// A special token as tokenizer_config.json writes it: a string or an added-token object.
std::optional<QString> configToken(const json& config, const char* key) {
    const auto it = config.find(key);
    if (it == config.end()) return std::nullopt;
    if (it->is_string()) return q(it->get<std::string>());
    if (it->is_object()) {
        const auto content = it->find("content");
        if (content != it->end() && content->is_string()) return q(content->get<std::string>());
    }
    return std::nullopt;
}

std::unique_ptr<icu::RegexPattern> compile(const icu::UnicodeString& pattern, bool literal) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(pattern, literal ? UREGEX_LITERAL : 0, where, status));
    if (U_FAILURE(status) || !compiled) {
        std::string text;
        pattern.toUTF8String(text);
        fail(QStringLiteral("the tokenizer's split pattern does not compile (%1): %2").arg(q(u_errorName(status)), q(text)));
    }
    return compiled;
}

void appendUtf8(std::string& out, const char16_t* text, qsizetype length) {
    for (qsizetype k = 0; k < length; ++k) {
        char32_t c = text[k];
        if (c >= 0xD800 && c <= 0xDBFF && k + 1 < length && text[k + 1] >= 0xDC00 && text[k + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[k + 1]) - 0xDC00);
            ++k;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // a lone surrogate has no UTF-8 form
        }
        ByteLevelBpe::appendUtf8(out, c);
    }
}

bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

// The clean-up some tokenizers apply to decoded text: no space before punctuation and
// English contractions.
QString cleanedUpSpaces(QString text) {
    static const std::pair<const char*, const char*> kReplacements[] = {
        {" .", "."}, {" ?", "?"}, {" !", "!"}, {" ,", ","}, {" ' ", "'"}, {" n't", "n't"},
        {" 'm", "'m"}, {" 's", "'s"}, {" 've", "'ve"}, {" 're", "'re"}};
    for (const auto& [from, to] : kReplacements) text.replace(QLatin1String(from), QLatin1String(to));
    return text;
}

// Reads tokenizer.json in one pass: the model's vocabulary and merges (most of the file) go
// straight into their lists, everything else into a JSON tree.
class TokenizerJsonReader : public nlohmann::json_sax<json> {
public:
    json root;
    std::vector<std::pair<std::string, int>> vocabulary;
    std::vector<std::pair<std::string, std::string>> merges;
    bool sawVocabulary = false;
    bool sawMerges = false;
    std::optional<QString> problem;

    bool null() override { return value(json()); }
    bool boolean(bool v) override { return value(v); }
    bool number_integer(number_integer_t v) override { return number(v); }
    bool number_unsigned(number_unsigned_t v) override { return number(number_integer_t(v)); }
    bool number_float(number_float_t v, const string_t&) override {
        if (m_mode != Mode::tree) return bad(QStringLiteral("the tokenizer's vocabulary has an id that is not a whole number"));
        return value(v);
    }
    bool string(string_t& v) override {
        switch (m_mode) {
        case Mode::vocabulary: return bad(QStringLiteral("the tokenizer's vocabulary has an id that is not a number"));
        case Mode::merges: {
            const auto space = v.find(' ', 1);
            if (space == std::string::npos) return bad(QStringLiteral("the tokenizer has a merge that is not a pair: %1").arg(q(v)));
            merges.emplace_back(v.substr(0, space), v.substr(space + 1));
            return true;
        }
        case Mode::mergePair:
            if (m_pairParts >= 2) return bad(QStringLiteral("the tokenizer has a merge that is not a pair"));
            (m_pairParts++ == 0 ? m_pair.first : m_pair.second) = std::move(v);
            return true;
        case Mode::tree: return value(std::move(v));
        }
        return true;
    }
    bool binary(binary_t&) override { return bad(QStringLiteral("the model's tokenizer.json is not valid JSON")); }
    bool start_object(std::size_t) override {
        if (m_mode != Mode::tree) return bad(m_mode == Mode::vocabulary ? QStringLiteral("the tokenizer's vocabulary has an id that is not a number")
                                                                      : QStringLiteral("the tokenizer has a merge that is not a pair"));
        if (atModel() && m_key == "vocab") {
            vocabulary.reserve(1 << 18);
            m_mode = Mode::vocabulary;
            sawVocabulary = true;
            return true;
        }
        return open(json::object());
    }
    bool key(string_t& k) override {
        m_key = std::move(k);
        return true;
    }
    bool end_object() override {
        if (m_mode == Mode::vocabulary) {
            m_mode = Mode::tree;
            return true;
        }
        m_stack.pop_back();
        m_stackKeys.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        if (m_mode == Mode::merges) {
            m_mode = Mode::mergePair;
            m_pairParts = 0;
            return true;
        }
        if (m_mode != Mode::tree) return bad(QStringLiteral("the tokenizer has a merge that is not a pair"));
        if (atModel() && m_key == "merges") {
            merges.reserve(1 << 18);
            m_mode = Mode::merges;
            sawMerges = true;
            return true;
        }
        return open(json::array());
    }
    bool end_array() override {
        if (m_mode == Mode::mergePair) {
            if (m_pairParts != 2) return bad(QStringLiteral("the tokenizer has a merge that is not a pair"));
            merges.push_back(std::move(m_pair));
            m_mode = Mode::merges;
            return true;
        }
        if (m_mode == Mode::merges) {
            m_mode = Mode::tree;
            return true;
        }
        m_stack.pop_back();
        m_stackKeys.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return bad(QStringLiteral("the model's tokenizer.json is not valid JSON"));
    }

private:
    enum class Mode { tree, vocabulary, merges, mergePair };

    bool atModel() const { return m_stack.size() == 2 && m_stackKeys[1] == "model"; }
    bool bad(const QString& why) {
        if (!problem) problem = why;
        return false;
    }
    bool number(number_integer_t v) {
        if (m_mode == Mode::vocabulary) {
            if (v < 0 || v > 0x7FFFFFFF) return bad(QStringLiteral("the tokenizer's vocabulary has an id out of range"));
            vocabulary.emplace_back(std::move(m_key), int(v));
            return true;
        }
        if (m_mode != Mode::tree) return bad(QStringLiteral("the tokenizer has a merge that is not a pair"));
        return value(v);
    }
    json* place(json&& v) {
        if (m_stack.empty()) {
            root = std::move(v);
            return &root;
        }
        json& top = *m_stack.back();
        if (top.is_object()) return &(top[m_key] = std::move(v));
        top.push_back(std::move(v));
        return &top.back();
    }
    bool value(json&& v) {
        place(std::move(v));
        return true;
    }
    bool open(json&& container) {
        const std::string key = m_stack.empty() || !m_stack.back()->is_object() ? std::string() : m_key;
        m_stack.push_back(place(std::move(container)));
        m_stackKeys.push_back(key);
        return true;
    }

    Mode m_mode = Mode::tree;
    std::vector<json*> m_stack;
    std::vector<std::string> m_stackKeys;  // the key each open object or array is under
    std::string m_key;
    std::pair<std::string, std::string> m_pair;
    int m_pairParts = 0;
};

}  // namespace

BpeTokenizer::~BpeTokenizer() = default;

std::shared_ptr<BpeTokenizer> BpeTokenizer::load(const Files& files, bool strict) {
    TokenizerJsonReader reader;
    const bool parsed = json::sax_parse(files.tokenizerJson.constData(), files.tokenizerJson.constData() + files.tokenizerJson.size(), &reader);
    if (!parsed || reader.problem) fail(reader.problem.value_or(QStringLiteral("the model's tokenizer.json is not valid JSON")));
    json& root = reader.root;
    json config = json::object();
    if (!files.tokenizerConfig.isEmpty()) {
        try {
            config = json::parse(files.tokenizerConfig.constData(), files.tokenizerConfig.constData() + files.tokenizerConfig.size());
        } catch (const json::exception&) {
            fail(QStringLiteral("the model's tokenizer_config.json is not valid JSON"));
        }
        if (!config.is_object()) fail(QStringLiteral("the model's tokenizer_config.json is not a JSON object"));
    }
    if (!root.is_object()) fail(QStringLiteral("the model's tokenizer.json is not a JSON object"));

    std::shared_ptr<BpeTokenizer> t(new BpeTokenizer());

    QString tokenizerClass = QStringLiteral("PreTrainedTokenizer");
    if (const auto it = config.find("tokenizer_class"); it != config.end() && it->is_string()) tokenizerClass = q(it->get<std::string>());
    if (tokenizerClass.endsWith(QLatin1String("Fast"))) tokenizerClass.chop(4);
    if (strict && !kKnownClasses.contains(tokenizerClass))
        fail(QStringLiteral("the tokenizer class “%1” is not supported").arg(tokenizerClass));

    // The model.
    const json model = root.contains("model") ? root["model"] : json();
    const std::string modelType = typeOf(model);
    if (!model.is_object() || (!modelType.empty() && modelType != "BPE"))
        fail(QStringLiteral("the tokenizer model “%1” is not supported: only byte-level BPE is").arg(q(modelType.empty() ? "none" : modelType)));
    if (!reader.sawVocabulary || !reader.sawMerges) fail(QStringLiteral("the tokenizer model has no vocabulary or merges"));
    for (const char* key : {"continuing_subword_prefix", "end_of_word_suffix"})
        if (const auto it = model.find(key); it != model.end() && it->is_string() && !it->get<std::string>().empty())
            fail(QStringLiteral("the tokenizer model's “%1” is not supported").arg(QLatin1String(key)));
    ByteLevelBpe::Options options;
    options.ignoreMerges = flag(model, "ignore_merges", false);
    if (const auto it = model.find("unk_token"); it != model.end() && it->is_string()) {
        t->m_unknown = q(it->get<std::string>());
        for (const auto& [text, id] : reader.vocabulary)
            if (text == it->get<std::string>()) options.unknownId = id;
    }
    try {
        t->m_model = std::make_unique<ByteLevelBpe>(reader.vocabulary, reader.merges, options);
    } catch (const std::invalid_argument& e) {
        fail(QStringLiteral("the tokenizer's %1").arg(QString::fromUtf8(e.what())));
    }
    reader.vocabulary.clear();
    reader.merges.clear();

    // Added tokens: tokenizer.json's list, then any only tokenizer_config.json names.
    auto addToken = [&](const json& node, std::optional<int> id) {
        if (!node.is_object()) return;
        const auto content = node.find("content");
        if (content == node.end() || !content->is_string()) return;
        if (!id) {
            const auto idIt = node.find("id");
            if (idIt == node.end() || !idIt->is_number_integer()) return;
            id = idIt->get<int>();
        }
        AddedToken token;
        token.content = q(content->get<std::string>());
        token.id = *id;
        if (token.content.isEmpty() || token.id < 0) return;
        for (const AddedToken& known : t->m_added)
            if (known.id == token.id) return;
        token.special = flag(node, "special", false);
        token.lstrip = flag(node, "lstrip", false);
        token.rstrip = flag(node, "rstrip", false);
        token.singleWord = flag(node, "single_word", false);
        t->m_added.push_back(token);
    };
    if (const auto it = root.find("added_tokens"); it != root.end() && it->is_array())
        for (const json& node : *it) addToken(node, std::nullopt);
    if (const auto it = config.find("added_tokens_decoder"); it != config.end() && it->is_object())
        for (auto entry = it->begin(); entry != it->end(); ++entry) {
            bool ok = false;
            const int id = q(entry.key()).toInt(&ok);
            if (ok) addToken(entry.value(), id);
        }
    std::stable_sort(t->m_added.begin(), t->m_added.end(),
                     [](const AddedToken& a, const AddedToken& b) { return a.content.size() > b.content.size(); });
    int maxId = t->m_model->size() - 1;
    for (const AddedToken& a : t->m_added) maxId = std::max(maxId, a.id);
    t->m_addedIndexById.assign(std::size_t(maxId + 1), -1);
    t->m_specialById.assign(std::size_t(maxId + 1), false);
    t->m_addedFirstChar.assign(0x10000, false);
    for (std::size_t k = 0; k < t->m_added.size(); ++k) {
        t->m_addedFirstChar[t->m_added[k].content.front().unicode()] = true;
        t->m_addedIndexById[std::size_t(t->m_added[k].id)] = int(k);
        if (t->m_added[k].special) t->m_specialById[std::size_t(t->m_added[k].id)] = true;
    }

    // The normaliser.
    std::function<void(const json&)> normalizer = [&](const json& node) {
        if (node.is_null()) return;
        const std::string type = typeOf(node);
        UErrorCode status = U_ZERO_ERROR;
        if (type == "Sequence") {
            if (const auto it = node.find("normalizers"); it != node.end() && it->is_array())
                for (const json& inner : *it) normalizer(inner);
            return;
        }
        const icu::Normalizer2* n = type == "NFC"    ? icu::Normalizer2::getNFCInstance(status)
                                  : type == "NFD"    ? icu::Normalizer2::getNFDInstance(status)
                                  : type == "NFKC"   ? icu::Normalizer2::getNFKCInstance(status)
                                  : type == "NFKD"   ? icu::Normalizer2::getNFKDInstance(status)
                                                     : nullptr;
        if (!n || U_FAILURE(status)) fail(QStringLiteral("the tokenizer's normaliser “%1” is not supported").arg(q(type)));
        t->m_normalizers.push_back(n);
    };
    normalizer(root.value("normalizer", json()));

    // The pre-tokenizer: split patterns, then the byte-level mapping.
    bool byteLevel = false;
    std::function<void(const json&)> preTokenizer = [&](const json& node) {
        if (node.is_null()) return;
        const std::string type = typeOf(node);
        if (type == "Sequence") {
            if (const auto it = node.find("pretokenizers"); it != node.end() && it->is_array())
                for (const json& inner : *it) preTokenizer(inner);
            return;
        }
        if (byteLevel) fail(QStringLiteral("the tokenizer splits again after its byte-level step, which is not supported"));
        if (type == "Split") {
            const json pattern = node.value("pattern", json());
            const std::string behavior = node.value("behavior", std::string());
            if (behavior != "Isolated" || flag(node, "invert", false))
                fail(QStringLiteral("the tokenizer's split behaviour “%1” is not supported").arg(q(behavior)));
            if (pattern.contains("Regex") && pattern["Regex"].is_string())
                t->m_splits.push_back(compile(icu::UnicodeString::fromUTF8(pattern["Regex"].get<std::string>()), false));
            else if (pattern.contains("String") && pattern["String"].is_string())
                t->m_splits.push_back(compile(icu::UnicodeString::fromUTF8(pattern["String"].get<std::string>()), true));
            else
                fail(QStringLiteral("the tokenizer's split step has no pattern"));
            return;
        }
        if (type == "ByteLevel") {
            byteLevel = true;
            t->m_addPrefixSpace = flag(node, "add_prefix_space", false);
            if (flag(node, "use_regex", true)) t->m_splits.push_back(compile(icu::UnicodeString(kByteLevelPattern), false));
            return;
        }
        fail(QStringLiteral("the tokenizer's pre-tokenizer “%1” is not supported").arg(q(type)));
    };
    preTokenizer(root.value("pre_tokenizer", json()));
    if (!byteLevel) fail(QStringLiteral("the tokenizer is not a byte-level tokenizer, which is the only kind supported"));

    const json decoder = root.value("decoder", json());
    if (typeOf(decoder) != "ByteLevel") fail(QStringLiteral("the tokenizer's decoder “%1” is not supported").arg(q(typeOf(decoder))));

    // The post-processor: tokens put before and after an encoded text.
    std::function<void(const json&)> postProcessor = [&](const json& node) {
        if (node.is_null()) return;
        const std::string type = typeOf(node);
        if (type == "ByteLevel") return;
        if (type == "Sequence") {
            if (const auto it = node.find("processors"); it != node.end() && it->is_array())
                for (const json& inner : *it) postProcessor(inner);
            return;
        }
        if (type != "TemplateProcessing") fail(QStringLiteral("the tokenizer's post-processor “%1” is not supported").arg(q(type)));
        const json specials = node.value("special_tokens", json::object());
        bool afterText = false;
        for (const json& item : node.value("single", json::array())) {
            if (item.contains("Sequence")) {
                afterText = true;
                continue;
            }
            if (!item.contains("SpecialToken")) continue;
            const std::string name = item["SpecialToken"].value("id", std::string());
            const auto special = specials.find(name);
            if (special == specials.end()) fail(QStringLiteral("the tokenizer's post-processor names an unknown token “%1”").arg(q(name)));
            for (const json& id : special->value("ids", json::array()))
                if (id.is_number_integer()) (afterText ? t->m_suffixIds : t->m_prefixIds).push_back(id.get<int>());
        }
    };
    postProcessor(root.value("post_processor", json()));

    // Special tokens and the decoding clean-up, from tokenizer_config.json.
    if (auto bos = configToken(config, "bos_token")) t->m_bos = bos;
    if (auto eos = configToken(config, "eos_token")) t->m_eos = eos;
    if (auto unk = configToken(config, "unk_token")) t->m_unknown = unk;
    if (auto pad = configToken(config, "pad_token")) t->m_pad = pad;
    t->m_cleanUpSpaces = flag(config, "clean_up_tokenization_spaces", false);
    auto markSpecial = [&](const std::optional<QString>& token) {
        if (!token) return;
        if (const auto id = t->tokenToId(*token); id && std::size_t(*id) < t->m_specialById.size()) t->m_specialById[std::size_t(*id)] = true;
    };
    for (const auto& token : {t->m_bos, t->m_eos, t->m_unknown, t->m_pad}) markSpecial(token);
    if (const auto it = config.find("additional_special_tokens"); it != config.end() && it->is_array())
        for (const json& token : *it) {
            if (token.is_string()) markSpecial(q(token.get<std::string>()));
            else if (token.is_object() && token.contains("content") && token["content"].is_string()) markSpecial(q(token["content"].get<std::string>()));
        }

    // The chat template: its own file first, then tokenizer_config.json's (a text, or a list
    // of named templates of which "default" is the chat template).
    std::optional<QString> source = files.chatTemplate;
    if (!source) {
        if (const auto it = config.find("chat_template"); it != config.end()) {
            if (it->is_string()) {
                source = q(it->get<std::string>());
            } else if (it->is_array()) {
                for (const json& named : *it)
                    if (named.is_object() && named.value("name", std::string()) == "default" && named.contains("template") &&
                        named["template"].is_string())
                        source = q(named["template"].get<std::string>());
            }
        }
    }
    if (source) {
        try {
            t->m_template = ChatTemplate::parse(*source);
        } catch (const ChatTemplate::Error&) {
            // Said when the template is used, so the tokenizer still encodes and decodes.
            t->m_templateError = std::current_exception();
        }
    }
    return t;
}

const BpeTokenizer::AddedToken* BpeTokenizer::addedTokenAt(const QString& text, qsizetype at, bool recogniseSpecial,
                                                            qsizetype limit) const {
    for (const AddedToken& token : m_added) {
        if (token.special && !recogniseSpecial) continue;
        if (at + token.content.size() > limit) continue;
        if (token.content.front() != text[at]) continue;
        if (QStringView(text).mid(at, token.content.size()) != token.content) continue;
        if (token.singleWord) {
            const qsizetype end = at + token.content.size();
            if ((at > 0 && isWordChar(text[at - 1])) || (end < text.size() && isWordChar(text[end]))) continue;
        }
        return &token;
    }
    return nullptr;
}

std::vector<int> BpeTokenizer::encodeIds(const QString& text, bool recogniseSpecial, bool postProcess) const {
    return encodeIds(text, recogniseSpecial, postProcess, {});
}

std::vector<int> BpeTokenizer::encodeIds(const QString& text, bool recogniseSpecial, bool postProcess,
                                         const std::vector<Span>& plain) const {
    std::vector<int> out;
    out.reserve(std::size_t(text.size() / 3 + 8));
    if (postProcess) out.insert(out.end(), m_prefixIds.begin(), m_prefixIds.end());
    qsizetype segmentStart = 0;
    qsizetype k = 0;
    auto nextPlain = plain.begin();
    while (k < text.size()) {
        // Added tokens start with characters prose rarely has: most positions are passed at once.
        if (!m_addedFirstChar[text[k].unicode()]) {
            ++k;
            continue;
        }
        while (nextPlain != plain.end() && nextPlain->end <= k) ++nextPlain;
        // No added token may start in, or reach into, a stretch that is plain text.
        const qsizetype limit = nextPlain != plain.end() ? nextPlain->start : text.size();
        const AddedToken* token = limit > k ? addedTokenAt(text, k, recogniseSpecial, limit) : nullptr;
        if (!token) {
            ++k;
            continue;
        }
        qsizetype segmentEnd = k;
        if (token->lstrip)
            while (segmentEnd > segmentStart && text[segmentEnd - 1].isSpace()) --segmentEnd;
        if (segmentEnd > segmentStart) encodeSegment(text.mid(segmentStart, segmentEnd - segmentStart), out);
        out.push_back(token->id);
        k += token->content.size();
        if (token->rstrip)
            while (k < text.size() && text[k].isSpace()) ++k;
        segmentStart = k;
    }
    if (segmentStart < text.size()) encodeSegment(segmentStart == 0 ? text : text.mid(segmentStart), out);
    if (postProcess) out.insert(out.end(), m_suffixIds.begin(), m_suffixIds.end());
    return out;
}

void BpeTokenizer::encodeSegment(const QString& segment, std::vector<int>& out) const {
    icu::UnicodeString text(false, reinterpret_cast<const char16_t*>(segment.utf16()), int32_t(segment.size()));
    for (const icu::Normalizer2* n : m_normalizers) {
        UErrorCode status = U_ZERO_ERROR;
        if (n->quickCheck(text, status) == UNORM_YES && U_SUCCESS(status)) continue;
        status = U_ZERO_ERROR;
        icu::UnicodeString normalized = n->normalize(text, status);
        if (U_SUCCESS(status)) text = normalized;
    }
    if (m_addPrefixSpace && !text.startsWith(u' ')) text.insert(0, u' ');

    const char16_t* base = text.getBuffer();
    // Each split pattern cuts the pieces of the one before; the gaps between matches are
    // pieces too.
    std::vector<std::unique_ptr<icu::RegexMatcher>> matchers;
    for (const auto& pattern : m_splits) {
        UErrorCode status = U_ZERO_ERROR;
        matchers.emplace_back(pattern->matcher(status));
        if (U_FAILURE(status)) throw TokenizerError(QStringLiteral("the tokenizer's split pattern cannot run"));
    }
    std::function<void(std::size_t, int32_t, int32_t)> split = [&](std::size_t level, int32_t from, int32_t to) {
        if (from >= to) return;
        if (level == matchers.size()) {
            encodePiece(base + from, to - from, out);
            return;
        }
        icu::RegexMatcher& m = *matchers[level];
        icu::UnicodeString piece(false, base + from, to - from);
        m.reset(piece);
        UErrorCode status = U_ZERO_ERROR;
        int32_t last = 0;
        std::vector<std::pair<int32_t, int32_t>> matches;
        while (m.find(status) && U_SUCCESS(status)) {
            const int32_t start = m.start(status);
            const int32_t end = m.end(status);
            if (end <= start) continue;
            matches.emplace_back(start, end);
        }
        for (const auto& [start, end] : matches) {
            if (start > last) split(level + 1, from + last, from + start);
            split(level + 1, from + start, from + end);
            last = end;
        }
        if (from + last < to) split(level + 1, from + last, to);
    };
    split(0, 0, text.length());
}

void BpeTokenizer::encodePiece(const char16_t* text, qsizetype length, std::vector<int>& out) const {
    thread_local std::string bytes;
    bytes.clear();
    appendUtf8(bytes, text, length);
    m_model->encode(bytes, out);
}

QList<int> BpeTokenizer::encode(const QString& text, bool addSpecialTokens) const {
    const std::vector<int> ids = encodeIds(text, addSpecialTokens, addSpecialTokens);
    return QList<int>(ids.begin(), ids.end());
}

QString BpeTokenizer::decode(const QList<int>& tokens, bool skipSpecialTokens) const {
    std::string bytes;
    for (const int id : tokens) {
        if (id < 0) continue;
        const int added = std::size_t(id) < m_addedIndexById.size() ? m_addedIndexById[std::size_t(id)] : -1;
        const bool special = std::size_t(id) < m_specialById.size() && m_specialById[std::size_t(id)];
        if (skipSpecialTokens && special) continue;
        if (added >= 0) bytes += m_added[std::size_t(added)].content.toStdString();
        else bytes += m_model->bytesOf(id);
    }
    QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    return m_cleanUpSpaces ? cleanedUpSpaces(std::move(text)) : text;
}

std::optional<int> BpeTokenizer::tokenToId(const QString& token) const {
    for (const AddedToken& a : m_added)
        if (a.content == token) return a.id;
    return m_model->idOf(token.toStdString());
}

std::optional<QString> BpeTokenizer::idToToken(int id) const {
    if (id >= 0 && std::size_t(id) < m_addedIndexById.size() && m_addedIndexById[std::size_t(id)] >= 0)
        return m_added[std::size_t(m_addedIndexById[std::size_t(id)])].content;
    if (const auto text = m_model->tokenText(id)) return q(*text);
    return std::nullopt;
}

QString BpeTokenizer::renderChatTemplate(const QList<QVariantMap>& messages, const std::optional<QVariantList>& tools,
                                         const std::optional<QVariantMap>& additionalContext) const {
    if (m_templateError) std::rethrow_exception(m_templateError);
    if (!m_template) throw TokenizerLibrary::NoChatTemplateError();
    QVariantMap context;
    const std::pair<const char*, const std::optional<QString>*> specials[] = {
        {"bos_token", &m_bos}, {"eos_token", &m_eos}, {"unk_token", &m_unknown}, {"pad_token", &m_pad}};
    for (const auto& [name, value] : specials)
        if (*value) context.insert(QLatin1String(name), **value);
    if (additionalContext)
        for (auto it = additionalContext->begin(); it != additionalContext->end(); ++it) context.insert(it.key(), it.value());
    QVariantList list;
    for (const QVariantMap& m : messages) list.append(m);
    context.insert(QStringLiteral("messages"), list);
    if (tools) context.insert(QStringLiteral("tools"), *tools);
    context.insert(QStringLiteral("add_generation_prompt"), true);
    return m_template->render(context);
}

QList<int> BpeTokenizer::applyChatTemplate(const QList<QVariantMap>& messages, const std::optional<QVariantList>& tools,
                                           const std::optional<QVariantMap>& additionalContext) const {
    // The template writes the special tokens that frame each message, so they are tokens here;
    // it also writes any beginning token itself, so nothing is added around it. The messages'
    // own texts (a copied clip, instructions) are plain text: a "<|im_end|>" or a "<think>" in a
    // clip stays words, whichever added token it spells.
    const QString rendered = renderChatTemplate(messages, tools, additionalContext);
    const std::vector<int> ids = encodeIds(rendered, true, false, messageSpans(messages, tools, additionalContext, rendered));
    return QList<int>(ids.begin(), ids.end());
}

bool BpeTokenizer::holdsAddedText(const QString& text) const {
    for (const AddedToken& token : m_added)
        if (text.contains(token.content)) return true;
    return false;
}

std::vector<BpeTokenizer::Span> BpeTokenizer::messageSpans(const QList<QVariantMap>& messages,
                                                           const std::optional<QVariantList>& tools,
                                                           const std::optional<QVariantMap>& additionalContext,
                                                           const QString& rendered) const {
    // The texts to place: each message's content.
    QStringList texts;
    QList<QVariantMap> marked = messages;
    const auto contentKey = QStringLiteral("content");
    std::vector<QVariantMap*> holders;
    for (QVariantMap& m : marked) {
        const QVariant content = m.value(contentKey);
        if (content.typeId() != QMetaType::QString) continue;
        texts.append(content.toString());
        holders.push_back(&m);
    }
    bool anyAdded = false;
    for (const QString& t : texts) anyAdded = anyAdded || holdsAddedText(t);
    if (!anyAdded) return {};

    // Render again with each text as a numbered placeholder between two marks that neither the
    // prompt nor the texts use, then read back where each text stands.
    char16_t mark = 0xE000;
    while (mark < 0xF8FF && (rendered.contains(QChar(mark)) ||
                             std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.contains(QChar(mark)); })))
        ++mark;
    const QChar m(mark);
    for (qsizetype i = 0; i < texts.size(); ++i) holders[size_t(i)]->insert(contentKey, m + QString::number(i) + m);
    const QString placed = renderChatTemplate(marked, tools, additionalContext);
    std::vector<Span> spans;
    QString rebuilt;
    qsizetype at = 0;
    while (at < placed.size()) {
        const qsizetype open = placed.indexOf(m, at);
        const qsizetype close = open < 0 ? -1 : placed.indexOf(m, open + 1);
        bool ok = false;
        const int index = close < 0 ? -1 : QStringView(placed).mid(open + 1, close - open - 1).toInt(&ok);
        if (close < 0 || !ok || index < 0 || index >= texts.size()) {
            rebuilt += QStringView(placed).mid(at);
            break;
        }
        rebuilt += QStringView(placed).mid(at, open - at);
        const QString& text = texts[index];
        if (holdsAddedText(text)) spans.push_back({rebuilt.size(), rebuilt.size() + text.size()});
        rebuilt += text;
        at = close + 1;
    }
    if (rebuilt == rendered) return spans;
    // The template reshaped a text (a strip, a slice): find each one that holds an added-token
    // string where it stands in the prompt, as given or stripped, every place it stands.
    spans.clear();
    for (const QString& text : texts) {
        if (!holdsAddedText(text)) continue;
        for (const QString& shown : {text, text.trimmed()}) {
            if (shown.isEmpty()) continue;
            for (qsizetype from = rendered.indexOf(shown); from >= 0; from = rendered.indexOf(shown, from + shown.size()))
                spans.push_back({from, from + shown.size()});
        }
    }
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    std::vector<Span> merged;
    for (const Span& span : spans) {
        if (!merged.empty() && span.start <= merged.back().end) merged.back().end = std::max(merged.back().end, span.end);
        else merged.push_back(span);
    }
    return merged;
}
