#include "Dictation/DictationLexicon.h"

#include "Base/TextUtil.h"

#include <QHash>

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace {

char32_t firstScalar(const QString& character) {
    if (character.isEmpty()) return 0;
    return character.at(0).isHighSurrogate() && character.size() > 1
               ? QChar::surrogateToUcs4(character.at(0), character.at(1))
               : char32_t(character.at(0).unicode());
}

bool isLetter(const QString& c) { return QChar::isLetter(firstScalar(c)); }
bool isNumber(const QString& c) { return QChar::isNumber(firstScalar(c)); }
bool isWordCharacter(const QString& c) { return isLetter(c) || isNumber(c); }
bool isWhitespace(const QString& c) { return TextUtil::isWhitespaceOrNewline(firstScalar(c)); }
bool isUppercase(const QString& c) { return QChar::isUpper(firstScalar(c)) || QChar::isTitleCase(firstScalar(c)); }

// Every scalar a control or format character.
bool isControl(const QString& c) {
    if (c.isEmpty()) return false;
    for (const char32_t s : c.toUcs4()) {
        const QChar::Category cat = QChar::category(s);
        if (cat != QChar::Other_Control && cat != QChar::Other_Format) return false;
    }
    return true;
}

qsizetype length(const QString& s) { return TextUtil::characterCount(s); }

// Strings hashed without QHash's seeded hash, which costs more than the rest of the work per token
// of a long text; finds take a view, so a token needs no string of its own to be looked up.
struct ViewHash {
    using is_transparent = void;
    size_t operator()(QStringView s) const noexcept {
        return std::hash<std::u16string_view>{}(std::u16string_view(s.utf16(), size_t(s.size())));
    }
};
template <typename T>
using ViewMap = std::unordered_map<QString, T, ViewHash, std::equal_to<>>;

// A text's user-perceived characters as views into it, without a string for each.
class CharacterSlices {
public:
    explicit CharacterSlices(const QString& text) : m_text(text), m_bounds(TextUtil::characterBoundaries(text)) {}
    qsizetype size() const { return m_bounds.size() - 1; }
    qsizetype start(qsizetype i) const { return m_bounds[i]; }
    QStringView operator[](qsizetype i) const { return QStringView(m_text).sliced(m_bounds[i], m_bounds[i + 1] - m_bounds[i]); }
    char32_t firstScalar(qsizetype i) const {
        const QStringView c = (*this)[i];
        return c.size() > 1 && c[0].isHighSurrogate() ? QChar::surrogateToUcs4(c[0], c[1]) : char32_t(c[0].unicode());
    }
    bool isWhitespace(qsizetype i) const { return TextUtil::isWhitespaceOrNewline(firstScalar(i)); }

private:
    const QString& m_text;
    QList<qsizetype> m_bounds;
};

}  // namespace

QString DictationLexicon::message(Rejection rejection) {
    switch (rejection) {
    case Rejection::tooLong:
        return QStringLiteral("That’s too long for a dictionary entry — keep it under ") + QString::number(kMaxCharacters) +
               QStringLiteral(" characters");
    case Rejection::duplicate: return QStringLiteral("That’s already in your dictionary");
    case Rejection::unchanged: return QStringLiteral("The heard and written forms match — this rule would change nothing");
    }
    return {};
}

QString DictationLexicon::normalize(const QString& text) {
    QString out;
    bool spaceDue = false;
    for (const QString& c : TextUtil::characters(text)) {
        if (isWhitespace(c)) {
            if (!out.isEmpty()) spaceDue = true;
            continue;
        }
        if (isControl(c)) continue;
        if (spaceDue) out += u' ';
        spaceDue = false;
        out += c;
    }
    return out;
}

QStringList DictationLexicon::decodeWords(const QStringList& stored) {
    QStringList kept;
    QSet<QString> seen;
    for (const QString& raw : stored) {
        const QString word = normalize(raw);
        if (word.isEmpty() || length(word) > kMaxCharacters) continue;
        const QString key = word.toLower();
        if (seen.contains(key)) continue;
        seen.insert(key);
        kept.append(word);
        if (kept.size() >= kMaxEntries) break;
    }
    return kept;
}

QList<DictationLexicon::Rule> DictationLexicon::sanitizeRules(const QList<Rule>& rules) {
    QList<Rule> kept;
    QSet<QString> seen;
    for (const Rule& rule : rules) {
        const QString heard = normalize(rule.heard), written = normalize(rule.written);
        if (heard.isEmpty() || written.isEmpty() || length(heard) > kMaxCharacters || length(written) > kMaxCharacters)
            continue;
        const QString key = heard.toLower();
        if (seen.contains(key)) continue;
        seen.insert(key);
        kept.append({heard, written});
        if (kept.size() >= kMaxEntries) break;
    }
    return kept;
}

QList<DictationLexicon::Rule> DictationLexicon::decodeRules(const QStringList& stored) {
    QList<Rule> rules;
    for (const QString& s : stored) {
        const qsizetype at = s.indexOf(QChar(kSeparator));
        if (at < 0) continue;
        rules.append({s.left(at), s.mid(at + 1)});
    }
    return sanitizeRules(rules);
}

QStringList DictationLexicon::encodeRules(const QList<Rule>& rules) {
    QStringList out;
    for (const Rule& r : rules) out.append(r.heard + QChar(kSeparator) + r.written);
    return out;
}

QString DictationLexicon::apply(const QList<Rule>& rules, const QString& text) {
    if (rules.isEmpty() || text.isEmpty()) return text;
    struct Prepared {
        QStringList heard;  // lower-cased characters; " " stands for a run of whitespace
        const Rule* rule;
    };
    std::vector<Prepared> ordered;
    ordered.reserve(size_t(rules.size()));
    for (const Rule& r : rules) {
        QStringList chars = TextUtil::characters(r.heard);
        for (QString& c : chars) c = c.toLower();
        if (!chars.isEmpty()) ordered.push_back({chars, &r});
    }
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Prepared& a, const Prepared& b) { return a.heard.size() > b.heard.size(); });
    // Rules by their first character, in the order above.
    ViewMap<std::vector<const Prepared*>> byFirst;
    for (const Prepared& p : ordered) byFirst[p.heard.first()].push_back(&p);

    // The text's characters as slices of the text, and their lower-cased forms as slices of one
    // string: a transcript has thousands of characters and a string for each costs more than the matching.
    const CharacterSlices chars(text);
    const qsizetype n = chars.size();
    QString lowerText;
    lowerText.reserve(text.size());
    QList<qsizetype> lowerBounds;
    lowerBounds.reserve(n + 1);
    lowerBounds.append(0);
    std::vector<char> word(static_cast<size_t>(n)), space(static_cast<size_t>(n));
    for (qsizetype i = 0; i < n; ++i) {
        const QStringView c = chars[i];
        const char16_t unit = c.front().unicode();
        if (c.size() == 1 && unit < 0x80) lowerText += QChar(unit >= u'A' && unit <= u'Z' ? unit + (u'a' - u'A') : unit);
        else lowerText += c.toString().toLower();
        lowerBounds.append(lowerText.size());
        const char32_t first = chars.firstScalar(i);
        word[size_t(i)] = QChar::isLetter(first) || QChar::isNumber(first);
        space[size_t(i)] = TextUtil::isWhitespaceOrNewline(first);
    }
    const auto lower = [&](qsizetype i) {
        return QStringView(lowerText).sliced(lowerBounds[i], lowerBounds[i + 1] - lowerBounds[i]);
    };
    const QString blank = QStringLiteral(" ");
    QString out;
    out.reserve(text.size());
    qsizetype p = 0;
    while (p < n) {
        if (p > 0 && word[size_t(p - 1)]) {
            out += chars[p++];
            continue;
        }
        std::optional<qsizetype> matchedEnd;
        const Prepared* matched = nullptr;
        const auto candidates = byFirst.find(lower(p));
        if (candidates != byFirst.end()) {
            for (const Prepared* rule : candidates->second) {
                qsizetype q = p;
                bool ok = true;
                for (const QString& h : rule->heard) {
                    if (h == blank) {
                        if (q >= n || !space[size_t(q)]) {
                            ok = false;
                            break;
                        }
                        while (q < n && space[size_t(q)]) ++q;
                    } else {
                        if (q >= n || (chars[q] != h && lower(q) != h)) {
                            ok = false;
                            break;
                        }
                        ++q;
                    }
                }
                if (ok && (q == n || !word[size_t(q)])) {
                    matchedEnd = q;
                    matched = rule;
                    break;
                }
            }
        }
        if (matched) {
            out += matched->rule->written;
            p = *matchedEnd;
        } else {
            out += chars[p++];
        }
    }
    return out;
}

const QSet<QString>& DictationLexicon::stopWords() {
    static const QSet<QString> words = [] {
        const QString list = QStringLiteral(
            "about after all also and any are because been before being but can could did does doing don down each for "
            "from get got had has have her here him his how into its just know like make many may might more most much "
            "must new not now off one only other our out over own please said same she should some such than that the "
            "their them then there these they this those through too under use used using very want was were what when "
            "where which while who why will with would you your case class const else enum false func function import "
            "int let nil null print private public return self static string struct true type var void com edu htm "
            "html http https mailto net org www yours ours hers hi hey hello thanks thank yes no ok okay sure i i'm "
            "i'll i've it is see note we we're monday tuesday wednesday thursday friday saturday sunday january february "
            "march april june july august september october november december am pm tv us usa uk eu ceo cto faq pdf url "
            "api css id etc fyi asap eod eta aka utc gmt today tomorrow yesterday tonight next last lets two three");
        const QStringList all = list.split(u' ', Qt::SkipEmptyParts);
        return QSet<QString>(all.begin(), all.end());
    }();
    return words;
}

namespace {

QString trimmingBoundaryPunctuation(const QStringList& chars) {
    qsizetype from = 0, to = chars.size();
    while (from < to && !isWordCharacter(chars[from])) ++from;
    while (to > from && !isWordCharacter(chars[to - 1])) --to;
    QString out;
    for (qsizetype i = from; i < to; ++i) out += chars[i];
    return out;
}

// true: a distinctive shape; false: only a leading capital; nullopt: never suggested.
std::optional<bool> shapeOf(const QString& term) {
    const QStringList chars = TextUtil::characters(term);
    if (chars.size() < 2 || chars.size() > DictationLexicon::kMaxCharacters) return std::nullopt;
    bool hasLetter = false, hasNumber = false, hasUpper = false, allLettersUpper = true, innerUpper = false;
    int letters = 0;
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const QString& c = chars[i];
        static const QStringList forbidden{"@", "/", "\\", ".", ":", "#"};
        if (forbidden.contains(c)) return std::nullopt;
        const bool upper = isUppercase(c);
        if (isLetter(c)) {
            hasLetter = true;
            ++letters;
            if (!upper) allLettersUpper = false;
        }
        if (isNumber(c)) hasNumber = true;
        if (upper) {
            hasUpper = true;
            if (i > 0) innerUpper = true;
        }
    }
    if (!hasLetter) return std::nullopt;
    if (DictationLexicon::stopWords().contains(term.toLower())) return std::nullopt;
    if (hasNumber) return hasUpper ? std::optional<bool>(true) : std::nullopt;
    if (allLettersUpper) return letters < 7 ? std::optional<bool>(true) : std::nullopt;
    if (innerUpper) return true;
    if (isUppercase(chars.first())) return false;
    return std::nullopt;
}

}  // namespace

QList<DictationLexicon::Suggestion> DictationLexicon::suggestions(const QStringList& clips, const QStringList& existingWords,
                                                                  const QList<Rule>& existingRules, int limit,
                                                                  const std::function<bool(const QString&)>& isKnownWord) {
    if (limit <= 0) return {};
    struct Tally {
        QString key;  // the lower-cased term
        QString term;
        int count = 0;
        bool distinctive = false;
        bool midSentence = false;
    };
    std::vector<Tally> tallies;  // in first-seen order, so the result does not depend on hashing
    QHash<QString, qsizetype> tallyOfKey;
    // What a token's text gives, worked out once per distinct token: clips repeat their words, and
    // the characters of a token (it stands after whitespace or at the start) depend on its text alone.
    struct TokenReading {
        qsizetype tally = -1;  // none: the token is never a candidate
        bool distinctive = false;
        bool endsSentence = false;
    };
    ViewMap<TokenReading> readings;
    static const QSet<QString> enders{".", "!", "?", ":", ";"};
    const auto readingOf = [&](const CharacterSlices& chars, qsizetype from, qsizetype to) -> TokenReading {
        QStringList token;
        for (qsizetype i = from; i < to; ++i) token.append(chars[i].toString());
        TokenReading reading;
        reading.endsSentence = enders.contains(token.last());
        const QString term = trimmingBoundaryPunctuation(token);
        if (const std::optional<bool> shape = shapeOf(term)) {
            const QString key = term.toLower();
            auto it = tallyOfKey.constFind(key);
            if (it == tallyOfKey.constEnd()) {
                it = tallyOfKey.insert(key, qsizetype(tallies.size()));
                tallies.push_back(Tally{key, term, 0, false, false});
            }
            reading.tally = *it;
            reading.distinctive = *shape;
        }
        return reading;
    };
    for (const QString& clip : clips) {
        const CharacterSlices chars(clip);
        bool previousEnded = false;
        qsizetype tokenStart = -1;  // the token's first character, while one is open
        const auto flush = [&](qsizetype end) {
            if (tokenStart < 0) return;
            const QStringView text = QStringView(clip).sliced(chars.start(tokenStart), chars.start(end) - chars.start(tokenStart));
            auto it = readings.find(text);
            if (it == readings.end()) it = readings.emplace(text.toString(), readingOf(chars, tokenStart, end)).first;
            tokenStart = -1;
            const TokenReading& reading = it->second;
            if (reading.tally >= 0) {
                Tally& t = tallies[size_t(reading.tally)];
                ++t.count;
                t.distinctive = t.distinctive || reading.distinctive;
                t.midSentence = t.midSentence || !previousEnded;
            }
            previousEnded = reading.endsSentence;
        };
        for (qsizetype i = 0; i < chars.size(); ++i) {
            if (chars.isWhitespace(i)) flush(i);
            else if (tokenStart < 0) tokenStart = i;
        }
        flush(chars.size());
    }
    QSet<QString> known;
    for (const QString& w : existingWords) known.insert(w.toLower());
    for (const Rule& r : existingRules) {
        known.insert(r.heard.toLower());
        known.insert(r.written.toLower());
    }
    QList<Suggestion> out;
    for (const Tally& t : tallies) {
        if (known.contains(t.key)) continue;
        if (t.distinctive || (t.midSentence && !(isKnownWord && isKnownWord(t.term))))
            out.append({t.term, t.count, t.distinctive});
    }
    std::sort(out.begin(), out.end(), [](const Suggestion& a, const Suggestion& b) {
        if (a.occurrences != b.occurrences) return a.occurrences > b.occurrences;
        if (a.isDistinctive != b.isDistinctive) return a.isDistinctive;
        return a.term.toLower() < b.term.toLower();
    });
    if (out.size() > limit) out.resize(limit);
    return out;
}
