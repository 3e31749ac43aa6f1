#include "Dictation/DictationLexicon.h"

#include "Base/TextUtil.h"

#include <QHash>

#include <algorithm>
#include <optional>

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
    QHash<QString, std::vector<const Prepared*>> byFirst;
    for (const Prepared& p : ordered) byFirst[p.heard.first()].push_back(&p);

    const QStringList chars = TextUtil::characters(text);
    const qsizetype n = chars.size();
    QStringList lower;
    lower.reserve(n);
    std::vector<char> word(static_cast<size_t>(n)), space(static_cast<size_t>(n));
    for (qsizetype i = 0; i < n; ++i) {
        lower.append(chars[i].toLower());
        word[size_t(i)] = isWordCharacter(chars[i]);
        space[size_t(i)] = isWhitespace(chars[i]);
    }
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
        const auto candidates = byFirst.constFind(lower[p]);
        if (candidates != byFirst.constEnd()) {
            for (const Prepared* rule : *candidates) {
                qsizetype q = p;
                bool ok = true;
                for (const QString& h : rule->heard) {
                    if (h == QStringLiteral(" ")) {
                        if (q >= n || !space[size_t(q)]) {
                            ok = false;
                            break;
                        }
                        while (q < n && space[size_t(q)]) ++q;
                    } else {
                        if (q >= n || (chars[q] != h && lower[q] != h)) {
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
        QString term;
        int count = 0;
        bool distinctive = false;
        bool midSentence = false;
    };
    QHash<QString, Tally> tallies;
    QStringList order;  // keys in first-seen order, so the result does not depend on hashing
    static const QSet<QString> enders{".", "!", "?", ":", ";"};
    for (const QString& clip : clips) {
        bool previousEnded = false;
        QStringList token;
        const auto flush = [&] {
            if (token.isEmpty()) return;
            const bool ends = enders.contains(token.last());
            const QString term = trimmingBoundaryPunctuation(token);
            token.clear();
            const std::optional<bool> shape = shapeOf(term);
            if (shape) {
                const QString key = term.toLower();
                auto it = tallies.find(key);
                if (it == tallies.end()) {
                    tallies.insert(key, Tally{term, 1, *shape, !previousEnded});
                    order.append(key);
                } else {
                    ++it->count;
                    it->distinctive = it->distinctive || *shape;
                    it->midSentence = it->midSentence || !previousEnded;
                }
            }
            previousEnded = ends;
        };
        for (const QString& c : TextUtil::characters(clip)) {
            if (isWhitespace(c)) flush();
            else token.append(c);
        }
        flush();
    }
    QSet<QString> known;
    for (const QString& w : existingWords) known.insert(w.toLower());
    for (const Rule& r : existingRules) {
        known.insert(r.heard.toLower());
        known.insert(r.written.toLower());
    }
    QList<Suggestion> out;
    for (const QString& key : order) {
        if (known.contains(key)) continue;
        const Tally& t = tallies[key];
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
