#include "Clipboard/HistoryFileReader.h"

#include "Base/JsonUtil.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include <emmintrin.h>
#include <locale.h>
#include <stdlib.h>

namespace {

struct Failure {
    QString reason;
};

[[noreturn]] void fail(const char* reason) { throw Failure{QString::fromLatin1(reason)}; }

// A value where a record expects a string, number or Boolean.
struct Scalar {
    enum Type { absent, null, string, numeric, truth, other };
    Type type = absent;
    QString text;
    double number = 0;
    bool boolean = false;
    std::string_view token;  // a number's bytes
    bool isSet() const { return type != absent && type != null; }
};

struct TextField {
    Scalar plain, richFilename;
};

struct ImageField {
    Scalar filename;
    bool sizePresent = false;  // neither absent nor null
    bool sizeIsPair = false;   // an array of exactly two numbers
    Scalar width, height;
};

// "content": which of its members count, and whether each holds an object.
struct ContentField {
    Scalar::Type type = Scalar::absent;  // `other` for an object
    bool isObject = false;
    int textState = 0;  // 0 absent or null, 1 an object, 2 something else
    int imageState = 0;
    TextField text;
    ImageField image;
};

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// How many of the bytes from `p` on (up to `end`, in whole blocks of 16) are plain ASCII that a
// string holds as it is: no quote, backslash, control or non-ASCII byte.
qsizetype plainAsciiRun(const char* p, const char* end) {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    const char* start = p;
    while (end - p >= 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // A signed compare takes the bytes from 0x80 up (negative) along with the controls.
        const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                                          _mm_cmplt_epi8(x, space));
        if (const int mask = _mm_movemask_epi8(stop)) return (p - start) + __builtin_ctz(unsigned(mask));
        p += 16;
    }
    return p - start;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void appendUtf8(QByteArray& out, char32_t cp) {
    if (cp < 0x80) {
        out.append(char(cp));
    } else if (cp < 0x800) {
        out.append(char(0xC0 | (cp >> 6)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.append(char(0xE0 | (cp >> 12)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else {
        out.append(char(0xF0 | (cp >> 18)));
        out.append(char(0x80 | ((cp >> 12) & 0x3F)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    }
}

// Whether the JSON library writes this number as exactly this token (its shortest form, the
// one its serialiser uses for a finite double).
bool writtenAs(double value, std::string_view token) {
    if (!std::isfinite(value)) return token == "null";
    char buffer[64];
    const char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value);
    return token == std::string_view(buffer, size_t(end - buffer));
}

class Reader {
public:
    Reader(const char* begin, const char* end) : m_p(begin), m_end(end) {}

    HistoryFileReader::Result readFile() {
        HistoryFileReader::Result result;
        // A byte-order mark is skipped; a broken one is an error.
        if (m_p != m_end && uchar(*m_p) == 0xEF) {
            if (m_end - m_p < 3 || uchar(m_p[1]) != 0xBB || uchar(m_p[2]) != 0xBF) fail("broken byte-order mark");
            m_p += 3;
        }
        space();
        if (m_p == m_end) fail("not valid JSON");
        if (*m_p != '[') {
            skipValue();
            space();
            if (m_p != m_end) fail("not valid JSON");
            fail("not a JSON array");
        }
        ++m_p;
        space();
        if (peek() == ']') {
            ++m_p;
        } else {
            for (;;) {
                space();
                const char* start = m_p;
                bool canonical = true;
                result.items.append(readRecord(&canonical));
                result.records.append(canonical ? QByteArrayView(start, m_p - start) : QByteArrayView());
                space();
                const char c = next();
                if (c == ',') continue;
                if (c == ']') break;
                fail("expected , or ] after a record");
            }
        }
        space();
        if (m_p != m_end) fail("not valid JSON: more after the list");
        return result;
    }

private:
    const char* m_p;
    const char* m_end;
    QByteArray m_unescaped;  // scratch for a string with escapes

    bool space() {
        const char* start = m_p;
        while (m_p < m_end && isSpace(*m_p)) ++m_p;
        return m_p != start;
    }
    char peek() const {
        if (m_p == m_end) fail("not valid JSON: unexpected end");
        return *m_p;
    }
    char next() {
        const char c = peek();
        ++m_p;
        return c;
    }
    void literal(std::string_view word) {
        if (size_t(m_end - m_p) < word.size() || std::memcmp(m_p, word.data(), word.size()) != 0)
            fail("not valid JSON: bad literal");
        m_p += word.size();
    }

    // One UTF-8 sequence of two to four bytes at m_p, checked as RFC 3629 has it.
    void utf8Sequence() {
        const auto b = [&](int i) -> uchar { return m_p + i < m_end ? uchar(m_p[i]) : 0; };
        const auto in = [](uchar v, uchar lo, uchar hi) { return v >= lo && v <= hi; };
        const uchar c = b(0);
        int n = 0;
        if (in(c, 0xC2, 0xDF)) n = 2;
        else if (c == 0xE0) n = in(b(1), 0xA0, 0xBF) ? 3 : 0;
        else if (in(c, 0xE1, 0xEC) || in(c, 0xEE, 0xEF)) n = 3;
        else if (c == 0xED) n = in(b(1), 0x80, 0x9F) ? 3 : 0;
        else if (c == 0xF0) n = in(b(1), 0x90, 0xBF) ? 4 : 0;
        else if (in(c, 0xF1, 0xF3)) n = 4;
        else if (c == 0xF4) n = in(b(1), 0x80, 0x8F) ? 4 : 0;
        if (n == 0) fail("not valid JSON: invalid UTF-8");
        for (int i = 1; i < n; ++i)
            if (!in(b(i), 0x80, 0xBF)) fail("not valid JSON: invalid UTF-8");
        m_p += n;
    }

    // A string at its opening quote. With `out` it is decoded; `canonical` turns false when an
    // escape is not the one we write for that character.
    void string(QString* out, bool* canonical, std::string_view* rawKey = nullptr) {
        ++m_p;
        const char* run = m_p;
        bool escaped = false;
        for (;;) {
            m_p += plainAsciiRun(m_p, m_end);
            while (m_p < m_end) {
                const uchar c = uchar(*m_p);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++m_p;
            }
            const uchar c = uchar(peek());
            if (c == '"') break;
            if (c < 0x20) fail("not valid JSON: control character in a string");
            if (c >= 0x80) {
                utf8Sequence();
                continue;
            }
            // A backslash: what came before goes into the decoded bytes.
            if (!escaped) m_unescaped.clear();
            escaped = true;
            m_unescaped.append(run, m_p - run);
            ++m_p;
            const char e = next();
            switch (e) {
            case '"': m_unescaped.append('"'); break;
            case '\\': m_unescaped.append('\\'); break;
            case '/': m_unescaped.append('/'); *canonical = false; break;
            case 'b': m_unescaped.append('\b'); break;
            case 'f': m_unescaped.append('\f'); break;
            case 'n': m_unescaped.append('\n'); break;
            case 'r': m_unescaped.append('\r'); break;
            case 't': m_unescaped.append('\t'); break;
            case 'u': {
                bool upper = false;
                const auto hex4 = [&]() -> char32_t {
                    if (m_end - m_p < 4) fail("not valid JSON: short \\u escape");
                    char32_t v = 0;
                    for (int i = 0; i < 4; ++i) {
                        const int h = hexValue(m_p[i]);
                        if (h < 0) fail("not valid JSON: bad \\u escape");
                        if (m_p[i] >= 'A' && m_p[i] <= 'F') upper = true;
                        v = v * 16 + char32_t(h);
                    }
                    m_p += 4;
                    return v;
                };
                char32_t cp = hex4();
                if (cp >= 0xDC00 && cp <= 0xDFFF) fail("not valid JSON: lone low surrogate");
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u') fail("not valid JSON: lone high surrogate");
                    m_p += 2;
                    const char32_t low = hex4();
                    if (low < 0xDC00 || low > 0xDFFF) fail("not valid JSON: bad surrogate pair");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                // We write \u only for the control characters without a short form, in lower case.
                const bool shortForm = cp == '\b' || cp == '\f' || cp == '\n' || cp == '\r' || cp == '\t';
                if (cp >= 0x20 || shortForm || upper) *canonical = false;
                appendUtf8(m_unescaped, cp);
                break;
            }
            default: fail("not valid JSON: bad escape");
            }
            run = m_p;
        }
        const char* end = m_p;
        ++m_p;  // the closing quote
        if (escaped) m_unescaped.append(run, end - run);
        if (rawKey) *rawKey = escaped ? std::string_view(m_unescaped.constData(), size_t(m_unescaped.size()))
                                      : std::string_view(run, size_t(end - run));
        if (!out) return;
        *out = escaped ? QString::fromUtf8(m_unescaped) : QString::fromUtf8(run, end - run);
    }

    std::string_view numberToken() {
        const char* start = m_p;
        const auto digit = [&] { return m_p < m_end && *m_p >= '0' && *m_p <= '9'; };
        if (m_p < m_end && *m_p == '-') ++m_p;
        if (!digit()) fail("not valid JSON: bad number");
        if (*m_p == '0') ++m_p;
        else
            while (digit()) ++m_p;
        if (m_p < m_end && *m_p == '.') {
            ++m_p;
            if (!digit()) fail("not valid JSON: bad number");
            while (digit()) ++m_p;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-')) ++m_p;
            if (!digit()) fail("not valid JSON: bad number");
            while (digit()) ++m_p;
        }
        return {start, size_t(m_p - start)};
    }

    static double numberValue(std::string_view token) {
        static const locale_t c = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
        char small[64];
        std::string large;
        const char* text = small;
        if (token.size() < sizeof small) {
            std::memcpy(small, token.data(), token.size());
            small[token.size()] = '\0';
        } else {
            large.assign(token);
            text = large.c_str();
        }
        const double value = ::strtod_l(text, nullptr, c);
        if (!std::isfinite(value)) fail("not valid JSON: number overflow");
        // An integer is read as one, so "-0" is plain zero.
        if (value == 0 && token.find_first_of(".eE") == std::string_view::npos) return 0.0;
        return value;
    }

    // A value where a string, number or Boolean is expected; anything else is checked and skipped.
    void scalar(Scalar& s, bool* canonical) {
        s = Scalar{};
        switch (peek()) {
        case '"':
            s.type = Scalar::string;
            string(&s.text, canonical);
            return;
        case 't':
            literal("true");
            s.type = Scalar::truth;
            s.boolean = true;
            return;
        case 'f':
            literal("false");
            s.type = Scalar::truth;
            return;
        case 'n':
            literal("null");
            s.type = Scalar::null;
            *canonical = false;
            return;
        case '{':
        case '[':
            skipValue();
            s.type = Scalar::other;
            *canonical = false;
            return;
        default:
            s.token = numberToken();
            s.type = Scalar::numeric;
            s.number = numberValue(s.token);
        }
    }

    // Any JSON value, checked and dropped; nesting is followed without recursion.
    void skipValue() {
        std::vector<bool> open;  // true for an object
        bool ignored = true;
        for (;;) {
            space();
            bool closed = false;
            switch (peek()) {
            case '{':
                ++m_p;
                space();
                if (peek() == '}') {
                    ++m_p;
                    closed = true;
                } else {
                    open.push_back(true);
                    key();
                }
                break;
            case '[':
                ++m_p;
                space();
                if (peek() == ']') {
                    ++m_p;
                    closed = true;
                } else {
                    open.push_back(false);
                }
                break;
            case '"': string(nullptr, &ignored); closed = true; break;
            case 't': literal("true"); closed = true; break;
            case 'f': literal("false"); closed = true; break;
            case 'n': literal("null"); closed = true; break;
            default: numberValue(numberToken()); closed = true;
            }
            while (closed) {
                if (open.empty()) return;
                space();
                const char c = next();
                if (c == ',') {
                    if (open.back()) key();
                    closed = false;
                } else if (c == (open.back() ? '}' : ']')) {
                    open.pop_back();
                } else {
                    fail("not valid JSON: expected , or a closing bracket");
                }
            }
        }
    }

    // A member's key and its colon; the key's decoded bytes (valid until the next string).
    std::string_view key(bool* canonical = nullptr) {
        bool ignored = true;
        bool* canon = canonical ? canonical : &ignored;
        if (space()) *canon = false;
        if (peek() != '"') fail("not valid JSON: expected a key");
        std::string_view name;
        string(nullptr, canon, &name);
        if (space()) *canon = false;
        if (next() != ':') fail("not valid JSON: expected :");
        if (space()) *canon = false;
        return name;
    }

    // The members of an object at its opening brace, each handed to `member` with its key
    // and rank in the order we write them (-1 for a key we do not write).
    template <typename Member>
    void members(bool* canonical, std::initializer_list<std::string_view> order, Member member) {
        ++m_p;
        if (space()) *canonical = false;
        if (peek() == '}') {
            ++m_p;
            return;
        }
        int lastRank = -1;
        for (;;) {
            const std::string_view name = key(canonical);
            int rank = -1;
            int i = 0;
            for (const std::string_view known : order) {
                if (known == name) rank = i;
                ++i;
            }
            if (rank <= lastRank) *canonical = false;  // unknown, repeated or out of order
            else lastRank = rank;
            if (rank < 0) skipValue();
            else member(rank);
            if (space()) *canonical = false;
            const char c = next();
            if (c == '}') return;
            if (c != ',') fail("not valid JSON: expected , or }");
        }
    }

    void textField(TextField& t, bool* canonical) {
        t = TextField{};
        members(canonical, {"plain", "richFilename"}, [&](int rank) { scalar(rank == 0 ? t.plain : t.richFilename, canonical); });
    }

    void imageField(ImageField& image, bool* canonical) {
        image = ImageField{};
        members(canonical, {"filename", "pixelSize"}, [&](int rank) {
            if (rank == 0) {
                scalar(image.filename, canonical);
                return;
            }
            image.sizePresent = image.sizeIsPair = false;
            if (peek() != '[') {
                Scalar s;
                scalar(s, canonical);
                image.sizePresent = s.type != Scalar::null;
                return;
            }
            image.sizePresent = true;
            ++m_p;
            if (space()) *canonical = false;
            int count = 0;
            bool numbers = true;
            if (peek() == ']') {
                ++m_p;
            } else {
                for (;;) {
                    Scalar s;
                    scalar(s, canonical);
                    if (s.type != Scalar::numeric) numbers = false;
                    if (count == 0) image.width = s;
                    if (count == 1) image.height = s;
                    ++count;
                    if (space()) *canonical = false;
                    const char c = next();
                    if (c == ']') break;
                    if (c != ',') fail("not valid JSON: expected , or ]");
                    if (space()) *canonical = false;
                }
            }
            image.sizeIsPair = count == 2 && numbers;
        });
    }

    void contentField(ContentField& content, bool* canonical) {
        content = ContentField{};
        if (peek() != '{') {
            Scalar s;
            scalar(s, canonical);
            content.type = s.type;
            return;
        }
        content.type = Scalar::other;
        content.isObject = true;
        members(canonical, {"text", "image"}, [&](int rank) {
            int& state = rank == 0 ? content.textState : content.imageState;
            if (peek() == '{') {
                state = 1;
                if (rank == 0) textField(content.text, canonical);
                else imageField(content.image, canonical);
                return;
            }
            Scalar s;
            scalar(s, canonical);
            state = s.type == Scalar::null ? 0 : 2;
        });
    }

    static QString requiredString(const Scalar& s, const char* key) {
        if (!s.isSet()) throw Failure{QStringLiteral("missing \"%1\"").arg(QLatin1String(key))};
        if (s.type != Scalar::string) throw Failure{QStringLiteral("\"%1\" is not a string").arg(QLatin1String(key))};
        return s.text;
    }
    static std::optional<QString> optionalString(const Scalar& s, const char* key) {
        if (!s.isSet()) return std::nullopt;
        if (s.type != Scalar::string) throw Failure{QStringLiteral("\"%1\" is not a string").arg(QLatin1String(key))};
        return s.text;
    }
    static double requiredNumber(const Scalar& s, const char* key) {
        if (!s.isSet()) throw Failure{QStringLiteral("missing \"%1\"").arg(QLatin1String(key))};
        if (s.type != Scalar::numeric) throw Failure{QStringLiteral("\"%1\" is not a number").arg(QLatin1String(key))};
        return s.number;
    }
    static QDateTime requiredDate(const Scalar& s, const char* key) {
        const double seconds = requiredNumber(s, key);
        if (!JsonUtil::isStorableDate(seconds)) throw Failure{QStringLiteral("\"%1\" is out of range").arg(QLatin1String(key))};
        return JsonUtil::fromReferenceSeconds(seconds);
    }

    ClipItem readRecord(bool* canonical) {
        if (peek() != '{') {
            skipValue();
            fail("a record is not an object");
        }
        enum { kId, kContent, kSourceApp, kSourceBundleID, kFirstCopied, kLastCopied, kPinned, kLabel, kShortcut,
               kContentHash, kKind, kOcrText, kCount };
        Scalar fields[kCount];
        ContentField content;
        members(canonical,
                {"id", "content", "sourceApp", "sourceBundleID", "firstCopied", "lastCopied", "pinned", "label",
                 "shortcut", "contentHash", "kind", "ocrText"},
                [&](int rank) {
                    if (rank == kContent) contentField(content, canonical);
                    else scalar(fields[rank], canonical);
                });

        // The checks and their order are those of ClipItem::fromJson.
        ClipItem item;
        const QString idText = requiredString(fields[kId], "id");
        const auto id = JsonUtil::parseUuid(idText);
        if (!id) fail("\"id\" is not a UUID");
        item.id = *id;
        if (*canonical && idText != JsonUtil::uuidString(item.id)) *canonical = false;

        if (content.type == Scalar::absent || content.type == Scalar::null) fail("missing \"content\"");
        if (!content.isObject) fail("\"content\" is not an object");
        if ((content.textState != 0) == (content.imageState != 0))
            fail("content must hold exactly one of \"text\" and \"image\"");
        if (content.textState != 0) {
            if (content.textState != 1) fail("\"text\" is not an object");
            item.content = ClipItem::Content::text(requiredString(content.text.plain, "plain"),
                                                   optionalString(content.text.richFilename, "richFilename"));
        } else {
            if (content.imageState != 1) fail("\"image\" is not an object");
            const ImageField& image = content.image;
            const QString filename = requiredString(image.filename, "filename");
            if (!image.sizePresent) fail("missing \"pixelSize\"");
            if (!image.sizeIsPair) fail("\"pixelSize\" is not two numbers");
            item.content = ClipItem::Content::image(filename, {image.width.number, image.height.number});
            if (*canonical && (!writtenAs(image.width.number, image.width.token) ||
                               !writtenAs(image.height.number, image.height.token)))
                *canonical = false;
        }

        item.sourceApp = optionalString(fields[kSourceApp], "sourceApp");
        item.sourceBundleID = optionalString(fields[kSourceBundleID], "sourceBundleID");
        item.firstCopied = requiredDate(fields[kFirstCopied], "firstCopied");
        item.lastCopied = requiredDate(fields[kLastCopied], "lastCopied");
        // Times are kept to the millisecond: a finer one is written differently.
        if (*canonical && (!writtenAs(JsonUtil::toReferenceSeconds(item.firstCopied), fields[kFirstCopied].token) ||
                           !writtenAs(JsonUtil::toReferenceSeconds(item.lastCopied), fields[kLastCopied].token)))
            *canonical = false;
        const Scalar& pinned = fields[kPinned];
        if (!pinned.isSet()) fail("missing \"pinned\"");
        if (pinned.type != Scalar::truth) fail("\"pinned\" is not a Boolean");
        item.pinned = pinned.boolean;
        item.label = optionalString(fields[kLabel], "label");
        item.shortcut = optionalString(fields[kShortcut], "shortcut");
        item.contentHash = requiredString(fields[kContentHash], "contentHash");
        if (const auto kind = optionalString(fields[kKind], "kind")) {
            const auto known = ClipKind::fromRawValue(*kind);
            item.kind = known.value_or(ClipKind::plainText);
            if (!known) *canonical = false;
        }
        item.ocrText = optionalString(fields[kOcrText], "ocrText");
        return item;
    }
};

}  // namespace

std::optional<HistoryFileReader::Result> HistoryFileReader::read(const QByteArray& bytes, QString* error) {
    try {
        Reader reader(bytes.constData(), bytes.constData() + bytes.size());
        return reader.readFile();
    } catch (const Failure& f) {
        if (error) *error = f.reason;
    } catch (const std::exception& e) {
        if (error) *error = QString::fromUtf8(e.what());
    }
    return std::nullopt;
}
