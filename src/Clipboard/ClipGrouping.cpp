#include "Clipboard/ClipGrouping.h"

#include "Platform/TextUtil.h"

#include <QMutex>
#include <QUrl>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <queue>

namespace {

constexpr qsizetype kTokenCap = 1200;
constexpr qsizetype kMaxLinkBytes = 8192;
constexpr int kMinRun = 3;
constexpr int kMaxRun = 32;

const QSet<QString>& stopwords() {
    static const QSet<QString> words = [] {
        const char* list[] = {
            "about", "after", "all", "also", "and", "any", "are", "because", "been", "before", "being", "but",
            "can", "could", "did", "does", "doing", "don", "down", "each", "for", "from", "get", "got", "had",
            "has", "have", "her", "here", "him", "his", "how", "into", "its", "just", "know", "like", "make",
            "many", "may", "might", "more", "most", "much", "must", "new", "not", "now", "off", "one", "only",
            "other", "our", "out", "over", "own", "please", "said", "same", "she", "should", "some", "such",
            "than", "that", "the", "their", "them", "then", "there", "these", "they", "this", "those",
            "through", "too", "under", "use", "used", "using", "very", "want", "was", "were", "what", "when",
            "where", "which", "while", "who", "why", "will", "with", "would", "you", "your", "case", "class",
            "const", "else", "enum", "false", "func", "function", "import", "int", "let", "nil", "null",
            "print", "private", "public", "return", "self", "static", "string", "struct", "true", "type",
            "var", "void", "com", "edu", "htm", "html", "http", "https", "mailto", "net", "org", "www"};
        QSet<QString> out;
        for (const char* w : list) out.insert(QString::fromLatin1(w));
        return out;
    }();
    return words;
}

QString lowercased(const QString& text) {
    bool ascii = true;
    for (const QChar c : text) ascii = ascii && c.unicode() < 0x80;
    if (ascii) return text.toLower();
    icu::UnicodeString u(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    u.toLower(icu::Locale::getRoot());
    return QString(reinterpret_cast<const QChar*>(u.getBuffer()), u.length());
}

// UTF-16 compared in code-point order: units differ in order from their code points only
// where a surrogate meets a unit from U+E000 up, which this moves below the surrogates.
bool codePointLess(QStringView a, QStringView b) {
    const auto [pa, pb] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (pb == b.end()) return false;
    if (pa == a.end()) return true;
    const auto fixed = [](char16_t c) { return c >= 0xE000 ? char16_t(c - 0x800) : c >= 0xD800 ? char16_t(c + 0x2000) : c; };
    return fixed(pa->unicode()) < fixed(pb->unicode());
}

// The text after canonical normalisation, compared in code-point order to break ties.
QString orderKey(const QString& text) {
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x300; })) return text;  // already NFC
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !nfc) return text;
    const icu::UnicodeString out =
        nfc->normalize(icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size())), status);
    if (U_FAILURE(status)) return text;
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

// A run that may become a token: its text as written and whether it holds a letter.
template <typename Emit>
void emitRun(const QString& run, int characters, bool hasLetter, Emit& emit) {
    if (characters < kMinRun || characters > kMaxRun || !hasLetter) return;
    const QString lower = lowercased(run);
    if (stopwords().contains(lower)) return;
    emit(lower, run);
}

// Calls emit(lower, written) for every run of the first `cap` characters that is a token,
// in text order (repeats included).
template <typename Emit>
void scanTokens(const QString& text, qsizetype cap, Emit emit) {
    // ASCII text: every unit is a character, except CR LF, which is one (and ends a run either way).
    bool ascii = true;
    qsizetype end = 0;
    for (qsizetype characters = 0; end < text.size() && characters < cap; ++end, ++characters) {
        const char16_t c = text[end].unicode();
        if (c >= 0x80) { ascii = false; break; }
        if (c == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ++end;
    }
    if (ascii && end < text.size() && text[end].unicode() >= 0x80) ascii = false;  // it may join the last character
    if (ascii) {
        qsizetype start = -1;
        bool letter = false;
        for (qsizetype k = 0; k <= end; ++k) {
            const char16_t c = k < end ? text[k].unicode() : u' ';
            const bool isLetter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
            const bool inRun = isLetter || (c >= u'0' && c <= u'9') || c == u'_';
            if (inRun) {
                if (start < 0) { start = k; letter = false; }
                letter = letter || isLetter;
            } else if (start >= 0) {
                emitRun(text.mid(start, k - start), int(k - start), letter, emit);
                start = -1;
            }
        }
        return;
    }
    QString run;
    int characters = 0;
    bool letter = false;
    // Splitting reads only a little past the cap, unless the characters there are long.
    QStringList all = TextUtil::characters(cap > (text.size() - 64) / 4 ? text : text.left(cap * 4 + 64));
    if (all.size() <= cap && text.size() > cap * 4 + 64) all = TextUtil::characters(text);
    if (all.size() > cap) all.erase(all.begin() + cap, all.end());
    for (qsizetype i = 0; i <= all.size(); ++i) {
        bool isLetter = false, inRun = false;
        if (i < all.size()) {
            const QString& g = all[i];
            const UChar32 first = UChar32(g.toUcs4().value(0));
            isLetter = u_hasBinaryProperty(first, UCHAR_ALPHABETIC);
            const bool isNumber = u_getIntPropertyValue(first, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
            inRun = isLetter || isNumber || first == U'_';
        }
        if (inRun) {
            run += all[i];
            ++characters;
            letter = letter || isLetter;
        } else if (characters > 0) {
            emitRun(run, characters, letter, emit);
            run.clear();
            characters = 0;
            letter = false;
        }
    }
}

// ---- the per-clip token cache: words interned once, each clip's tokens kept by content hash

struct CachedTokens {
    QString text;                  // shares the clip's own text; checked on every use
    std::vector<quint32> words;    // distinct lower-case words, first occurrence first
    std::vector<std::pair<quint32, quint32>> writtenForms;  // (index in words, form) where the form is not lower case
};

struct TokenCache {
    QHash<QString, quint32> ids;
    std::vector<QString> strings;  // by id: lower-case words and written forms alike
    QHash<QString, CachedTokens> byHash;

    quint32 intern(const QString& s) {
        const auto it = ids.constFind(s);
        if (it != ids.constEnd()) return it.value();
        const quint32 id = quint32(strings.size());
        ids.insert(s, id);
        strings.push_back(s);
        return id;
    }
};

// Beyond this many clips the cache starts afresh (clips long gone from the history go with it).
constexpr qsizetype kMaxCachedClips = 25000;

QMutex& cacheMutex() {
    static QMutex m;
    return m;
}

TokenCache& cache() {
    static TokenCache c;
    return c;
}

const CachedTokens& tokensOf(TokenCache& c, const ClipItem& clip, const QString& text, CachedTokens& uncached) {
    if (!clip.contentHash.isEmpty()) {
        const auto it = c.byHash.constFind(clip.contentHash);
        if (it != c.byHash.constEnd() &&
            ((it->text.constData() == text.constData() && it->text.size() == text.size()) || it->text == text))
            return it.value();
    }
    CachedTokens fresh;
    fresh.text = text;
    QSet<quint32> seen;
    scanTokens(text, kTokenCap, [&](const QString& lower, const QString& written) {
        const quint32 id = c.intern(lower);
        if (seen.contains(id)) return;
        seen.insert(id);
        if (written != lower) fresh.writtenForms.emplace_back(quint32(fresh.words.size()), c.intern(written));
        fresh.words.push_back(id);
    });
    if (clip.contentHash.isEmpty()) {
        uncached = std::move(fresh);
        return uncached;
    }
    return *c.byHash.insert(clip.contentHash, std::move(fresh));
}

struct Clusters {
    QList<ClipGroup> groups;
    QList<ClipItem> singles;
};

QString modalCasing(const QHash<QString, int>& casings, const QString& fallback) {
    if (casings.isEmpty()) return fallback;
    QString best;
    int bestCount = -1;
    for (auto it = casings.cbegin(); it != casings.cend(); ++it) {
        if (it.value() > bestCount || (it.value() == bestCount && codePointLess(it.key(), best))) {
            best = it.key();
            bestCount = it.value();
        }
    }
    return best;
}

Clusters keywordClusters(const QList<ClipItem>& clips, const ClipGrouping::Titles& titles) {
    QMutexLocker lock(&cacheMutex());
    TokenCache& c = cache();
    // Ids stay valid for the whole call: the cache only starts afresh between calls.
    if (c.byHash.size() >= kMaxCachedClips) c = TokenCache{};

    // Each clip's words as local indices; each word's clips in ascending position.
    std::vector<int> localOf;
    std::vector<quint32> globalOf;
    std::vector<std::vector<int>> clipsOf;
    std::vector<std::vector<int>> wordsOfClip(size_t(clips.size()));
    std::vector<std::vector<std::pair<int, quint32>>> formsOfClip(size_t(clips.size()));
    for (qsizetype i = 0; i < clips.size(); ++i) {
        const auto* text = clips[i].content.asText();
        if (!text) continue;
        CachedTokens uncached;
        const CachedTokens& tokens = tokensOf(c, clips[i], text->plain, uncached);
        if (localOf.size() < c.strings.size()) localOf.resize(c.strings.size(), -1);
        auto& words = wordsOfClip[size_t(i)];
        words.reserve(tokens.words.size());
        for (const quint32 id : tokens.words) {
            int& local = localOf[id];
            if (local < 0) {
                local = int(globalOf.size());
                globalOf.push_back(id);
                clipsOf.emplace_back();
            }
            clipsOf[size_t(local)].push_back(int(i));
            words.push_back(local);
        }
        for (const auto& [index, form] : tokens.writtenForms)
            formsOfClip[size_t(i)].emplace_back(words[index], form);
    }

    // Candidates and their tie-break: more characters first, then code-point order.
    const int wordCount = int(globalOf.size());
    std::vector<int> freeCount(static_cast<size_t>(wordCount));
    std::vector<int> length(static_cast<size_t>(wordCount), 0);
    std::vector<int> order(static_cast<size_t>(wordCount), 0);
    std::vector<int> candidates;
    for (int w = 0; w < wordCount; ++w) {
        freeCount[size_t(w)] = int(clipsOf[size_t(w)].size());
        if (freeCount[size_t(w)] >= 2) candidates.push_back(w);
    }
    {
        std::vector<std::pair<QString, int>> keys;
        keys.reserve(candidates.size());
        for (const int w : candidates) {
            const QString& s = c.strings[globalOf[size_t(w)]];
            length[size_t(w)] = int(TextUtil::characterCount(s));
            keys.emplace_back(orderKey(s), w);
        }
        std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
            if (codePointLess(a.first, b.first)) return true;
            if (codePointLess(b.first, a.first)) return false;
            return a.second < b.second;
        });
        for (size_t r = 0; r < keys.size(); ++r) order[size_t(keys[r].second)] = int(r);
    }
    struct Entry {
        int count;
        int word;
    };
    const auto lower = [&](const Entry& a, const Entry& b) {
        if (a.count != b.count) return a.count < b.count;
        if (length[size_t(a.word)] != length[size_t(b.word)]) return length[size_t(a.word)] < length[size_t(b.word)];
        return order[size_t(a.word)] > order[size_t(b.word)];
    };
    std::priority_queue<Entry, std::vector<Entry>, decltype(lower)> heap(lower);
    for (const int w : candidates) heap.push({freeCount[size_t(w)], w});

    // Greedy: the word with the most unassigned clips takes them. Counts only fall, so an
    // entry whose count is out of date is pushed back with its present count.
    std::vector<char> assigned(size_t(clips.size()), 0);
    Clusters out;
    while (!heap.empty()) {
        const Entry top = heap.top();
        heap.pop();
        const int now = freeCount[size_t(top.word)];
        if (now != top.count) {
            if (now >= 2) heap.push({now, top.word});
            continue;
        }
        ClipGroup group;
        const QString& word = c.strings[globalOf[size_t(top.word)]];
        group.key = QStringLiteral("kw:") + word;
        // Forms by their interned id: one id per distinct text, so counting ids counts texts.
        QHash<quint32, int> casingIds;
        for (const int i : clipsOf[size_t(top.word)]) {
            quint32 form = globalOf[size_t(top.word)];
            for (const auto& [w, f] : formsOfClip[size_t(i)])
                if (w == top.word) form = f;
            casingIds[form] += 1;
            if (assigned[size_t(i)]) continue;
            assigned[size_t(i)] = 1;
            group.items.append(clips[i]);
            for (const int w : wordsOfClip[size_t(i)]) --freeCount[size_t(w)];
        }
        const auto remembered = titles.constFind(group.key);
        QHash<QString, int> casings;
        if (remembered == titles.constEnd())
            for (auto it = casingIds.cbegin(); it != casingIds.cend(); ++it) casings.insert(c.strings[it.key()], it.value());
        group.title = remembered != titles.constEnd() ? remembered.value() : modalCasing(casings, word);
        out.groups.append(std::move(group));
    }
    for (qsizetype i = 0; i < clips.size(); ++i)
        if (!assigned[size_t(i)]) out.singles.append(clips[i]);
    return out;
}

}  // namespace

namespace ClipGrouping {

Row Row::header(ClipGroup g, bool expanded) {
    Row r;
    r.kind = Kind::header;
    r.group = std::move(g);
    r.expanded = expanded;
    return r;
}

Row Row::member(ClipItem clip, QString groupKey) {
    Row r;
    r.kind = Kind::member;
    r.clip = std::move(clip);
    r.groupKey = std::move(groupKey);
    return r;
}

Row Row::single(ClipItem clip) {
    Row r;
    r.kind = Kind::single;
    r.clip = std::move(clip);
    return r;
}

QString Row::id() const {
    switch (kind) {
    case Kind::header: return QStringLiteral("group:") + group.key;
    case Kind::member: return QStringLiteral("member:") + idText(clip.id);
    case Kind::single: break;
    }
    return QStringLiteral("clip:") + idText(clip.id);
}

const ClipItem& Row::item() const { return kind == Kind::header ? group.items.front() : clip; }

qint64 cacheBytes() {
    QMutexLocker lock(&cacheMutex());
    const TokenCache& c = cache();
    // Hash nodes and string headers counted as Qt lays them out on a 64-bit system; the
    // clip texts are the history's own, shared, and not counted.
    constexpr qint64 node = 48;
    qint64 total = qint64(c.strings.capacity() * sizeof(QString));
    for (const QString& s : c.strings) total += 16 + s.size() * 2 + node;
    for (auto it = c.byHash.cbegin(); it != c.byHash.cend(); ++it)
        total += node + qint64(sizeof(CachedTokens)) + qint64(it->words.capacity() * sizeof(quint32)) +
                 qint64(it->writtenForms.capacity() * sizeof(std::pair<quint32, quint32>));
    return total;
}

QString idText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

std::optional<QString> structuralKey(const ClipItem& clip) {
    if (!clip.kind) return std::nullopt;
    if (*clip.kind == ClipKind::image) return QStringLiteral("image");
    const auto* text = clip.content.asText();
    if (!text) return std::nullopt;
    if (*clip.kind == ClipKind::email) {
        const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(text->plain);
        const qsizetype at = trimmed.lastIndexOf(QLatin1Char('@'));
        if (at < 0) return std::nullopt;
        const QString domain = lowercased(trimmed.mid(at + 1));
        if (domain.isEmpty()) return std::nullopt;
        return QStringLiteral("email:") + domain;
    }
    if (*clip.kind == ClipKind::url) {
        if (text->plain.size() > kMaxLinkBytes || text->plain.toUtf8().size() > kMaxLinkBytes) return std::nullopt;
        const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(text->plain);
        const QString lower = lowercased(trimmed);
        if (!lower.startsWith(QLatin1String("http://")) && !lower.startsWith(QLatin1String("https://")))
            return std::nullopt;
        for (const char32_t c : trimmed.toStdU32String())
            if (TextUtil::isWhitespaceOrNewline(c)) return std::nullopt;
        const QUrl url(trimmed, QUrl::StrictMode);
        if (!url.isValid() || url.isRelative()) return std::nullopt;
        QString host = lowercased(url.host());
        if (host.isEmpty()) return std::nullopt;
        if (host.startsWith(QLatin1String("www."))) host = host.mid(4);
        return QStringLiteral("url:") + host;
    }
    return std::nullopt;
}

QMap<QString, QString> tokens(const QString& text, qsizetype cap) {
    QMap<QString, QString> out;
    scanTokens(text, cap, [&](const QString& lower, const QString& written) {
        if (!out.contains(lower)) out.insert(lower, written);
    });
    return out;
}

QList<Entry> organize(const QList<ClipItem>& items, const Titles& titles) {
    QHash<QUuid, qsizetype> position;
    for (qsizetype i = 0; i < items.size(); ++i) position.insert(items[i].id, i);

    QList<ClipItem> pinned;
    QList<ClipItem> remainder;
    QList<QString> bucketOrder;
    QHash<QString, QList<ClipItem>> buckets;
    for (const ClipItem& clip : items) {
        if (clip.pinned) {
            pinned.append(clip);
            continue;
        }
        const auto key = structuralKey(clip);
        if (!key) {
            remainder.append(clip);
            continue;
        }
        auto it = buckets.find(*key);
        if (it == buckets.end()) {
            it = buckets.insert(*key, {});
            bucketOrder.append(*key);
        }
        it->append(clip);
    }

    std::vector<std::pair<qsizetype, Entry>> placed;
    for (const QString& key : bucketOrder) {
        const QList<ClipItem>& bucket = buckets[key];
        if (bucket.size() < 2) {
            remainder.append(bucket);
            continue;
        }
        ClipGroup group{key, {}, bucket};
        if (const auto t = titles.constFind(key); t != titles.constEnd()) group.title = t.value();
        else if (key == QLatin1String("image")) group.title = QStringLiteral("Images");
        else if (key.startsWith(QLatin1String("url:"))) group.title = key.mid(4);
        else group.title = QStringLiteral("@") + key.mid(6);
        placed.emplace_back(position.value(bucket.front().id), Entry::group(std::move(group)));
    }
    std::stable_sort(remainder.begin(), remainder.end(), [&](const ClipItem& a, const ClipItem& b) {
        return position.value(a.id) < position.value(b.id);
    });

    Clusters clusters = keywordClusters(remainder, titles);
    for (ClipGroup& g : clusters.groups) {
        qsizetype first = items.size();
        for (const ClipItem& clip : g.items) first = std::min(first, position.value(clip.id));
        placed.emplace_back(first, Entry::group(std::move(g)));
    }
    for (ClipItem& clip : clusters.singles) placed.emplace_back(position.value(clip.id), Entry::single(std::move(clip)));
    std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    QList<Entry> out;
    out.reserve(pinned.size() + qsizetype(placed.size()));
    for (ClipItem& clip : pinned) out.append(Entry::single(std::move(clip)));
    for (auto& [at, entry] : placed) out.append(std::move(entry));
    return out;
}

QList<Row> rows(const QList<Entry>& entries, const QSet<QString>& expanded, bool forceExpanded) {
    QList<Row> out;
    for (const Entry& entry : entries) {
        if (const ClipItem* clip = entry.asSingle()) {
            out.append(Row::single(*clip));
            continue;
        }
        const ClipGroup& group = *entry.asGroup();
        const bool open = forceExpanded || expanded.contains(group.key);
        out.append(Row::header(group, open));
        if (open)
            for (const ClipItem& clip : group.items) out.append(Row::member(clip, group.key));
    }
    return out;
}

Titles titles(const QList<Entry>& entries) {
    Titles out;
    for (const Entry& entry : entries)
        if (const ClipGroup* g = entry.asGroup()) out.insert(g->key, g->title);
    return out;
}

}  // namespace ClipGrouping
