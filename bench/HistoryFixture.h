#pragma once
// The histories the history benchmarks run over, built from a fixed seed as a history really
// looks: prose from an English word list, links, e-mail addresses, code, JSON, numbers, some
// accented, CJK and emoji text, about 3 KB a clip with a few up to 100 KB, some pinned, some
// images with recognised text.
#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/HistorySearchCaches.h"
#include "Platform/SystemClock.h"
#include "Platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

namespace HistoryFixture {

inline const QStringList& vocabulary() {
    static const QStringList words = [] {
        QStringList out;
        QFile file(QStringLiteral("/usr/share/dict/american-english"));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "The English word list /usr/share/dict/american-english is missing: "
                                 "install the Debian package wamerican (scripts/install-deps.sh does).\n");
            std::exit(2);
        }
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty() && !line.contains('\'')) out << QString::fromUtf8(line);
        return out;
    }();
    return words;
}

class Generator {
public:
    explicit Generator(unsigned seed) : m_random(seed) {}

    int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_random); }
    double chance() { return std::uniform_real_distribution<double>(0, 1)(m_random); }
    const QString& word() { return vocabulary()[between(0, int(vocabulary().size()) - 1)]; }
    // Common words come up far more often than rare ones, as in real prose.
    const QString& proseWord() {
        static const QStringList common = QString::fromLatin1(
            "the of and to in is that for it as was with be by on not he this are or his from at which but have an "
            "they you were her all she there would their we him been has when who will more no if out so said what "
            "up its about into than them can only other new some could time these two may then do first any my now "
            "such like our over man me even most made after also did many before must through back years where much "
            "your way well down should because each just those people how too little state good very make world still "
            "own see men work long get here between both life being under never day same another know while last "
            "might us great old year off come since against go came right used take three").split(QLatin1Char(' '));
        if (chance() < 0.5) return common[between(0, int(common.size()) - 1)];
        return word();
    }

    // 70 % up to 1 KB, 25 % up to 10 KB, 5 % up to 100 KB.
    int longSize() {
        const double p = chance();
        if (p < 0.70) return between(40, 1024);
        if (p < 0.95) return between(1024, 10240);
        return between(10240, 102400);
    }

    QString prose(int size) {
        QString out;
        out.reserve(size + 40);
        bool start = true;
        while (out.size() < size) {
            QString w = proseWord();
            if (start) w[0] = w[0].toUpper();
            out += w;
            start = false;
            const double p = chance();
            if (p < 0.07) { out += QStringLiteral(". "); start = true; }
            else if (p < 0.09) out += QStringLiteral(",\n");
            else if (p < 0.12) out += QStringLiteral(", ");
            else out += QLatin1Char(' ');
        }
        return out;
    }

    QString link() {
        static const char* hosts[] = {"www.example.com", "github.com", "docs.qt.io", "en.wikipedia.org",
                                      "news.ycombinator.com", "www.youtube.com", "stackoverflow.com", "mail.google.com"};
        return QStringLiteral("https://%1/%2/%3?id=%4")
            .arg(QLatin1String(hosts[between(0, 7)]), word().toLower(), word().toLower())
            .arg(between(1, 99999));
    }

    QString email() {
        static const char* domains[] = {"gmail.com", "example.org", "company.co.uk", "mail.com", "posteo.de"};
        return QStringLiteral("%1.%2@%3").arg(word().toLower(), word().toLower(), QLatin1String(domains[between(0, 4)]));
    }

    QString code(int size) {
        QString out;
        while (out.size() < size) {
            const QString name = word().toLower();
            out += QStringLiteral("func %1(_ %2: Int) -> String {\n    let value = %2 * %3\n    return \"%4 \\(value)\"\n}\n\n")
                       .arg(name, word().toLower())
                       .arg(between(2, 99))
                       .arg(word());
        }
        return out.left(size);
    }

    QString json(int size) {
        QString out = QStringLiteral("{\n");
        while (out.size() < size)
            out += QStringLiteral("  \"%1\": {\"id\": %2, \"name\": \"%3\", \"active\": true},\n")
                       .arg(word().toLower())
                       .arg(between(1, 100000))
                       .arg(word());
        out += QStringLiteral("  \"end\": null\n}");
        return out;
    }

    QString number() {
        if (chance() < 0.5) return QString::number(between(0, 10000000) / 100.0, 'f', 2);
        return QStringLiteral("+1 (%1) %2-%3").arg(between(200, 999)).arg(between(200, 999)).arg(between(1000, 9999));
    }

    QString international(int size) {
        static const QStringList bits = {QStringLiteral("café"), QStringLiteral("naïve"), QStringLiteral("Zürich"),
                                         QStringLiteral("東京都"), QStringLiteral("北京"), QStringLiteral("こんにちは"),
                                         QStringLiteral("😀"), QStringLiteral("👍🏽"), QStringLiteral("Ελλάδα"),
                                         QStringLiteral("Москва"), QStringLiteral("señor"), QStringLiteral("façade")};
        QString out;
        while (out.size() < size) {
            out += chance() < 0.3 ? bits[between(0, int(bits.size()) - 1)] : proseWord();
            out += QLatin1Char(' ');
        }
        return out;
    }

    // One clip's text, or nothing for an image.
    std::optional<QString> clipText() {
        const double p = chance();
        if (p < 0.45) return prose(longSize());
        if (p < 0.55) return link();
        if (p < 0.60) return email();
        if (p < 0.70) return code(longSize());
        if (p < 0.75) return json(longSize());
        if (p < 0.80) return number();
        if (p < 0.95) return international(longSize() / 2);
        return std::nullopt;
    }

private:
    std::mt19937 m_random;
};

struct History {
    QTemporaryDir dir;
    SystemClock clock;
    UserDefaults defaults;
    HistorySearchCaches searchCaches;  // as the program keeps them: one set for the history, outliving its store
    std::unique_ptr<ClipboardHistoryStore> store;
    qint64 textBytes = 0;  // UTF-8

    // A search or a ranking still on the pool reads the caches.
    ~History() { QThreadPool::globalInstance()->waitForDone(); }
};

// `unpinned` clips plus `pinned` pinned ones, the newest last.
inline std::unique_ptr<History> build(int unpinned, int pinned, unsigned seed) {
    auto h = std::make_unique<History>();
    const QString base = QDir(h->dir.path()).filePath(QStringLiteral("Quillory"));
    h->store = std::make_unique<ClipboardHistoryStore>(ClipboardHistoryStore::Options{.baseURL = base, .maxItems = unpinned}, h->clock,
                                                       h->defaults, h->searchCaches);
    Generator g(seed);
    const int total = unpinned + pinned;
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-total * 60);
    static const QByteArray png = QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
    for (int i = 0; i < total; ++i) {
        const QDateTime at = start.addSecs(i * 60);
        const auto text = g.clipText();
        std::optional<QUuid> id;
        if (text) {
            id = h->store->recordText(*text + QStringLiteral(" #%1").arg(i), std::nullopt, QStringLiteral("Editor"),
                                      QStringLiteral("org.gnome.TextEditor"), at);
        } else {
            id = h->store->recordImage(png + QByteArray::number(i), {1, 1}, std::nullopt, at);
            if (id && g.chance() < 0.7) h->store->setOCRText(g.prose(g.between(20, 400)), *id);
        }
        if (id && i % (total / std::max(1, pinned)) == 0 && pinned > 0) h->store->togglePin(*id);
    }
    for (const ClipItem& clip : h->store->items()) {
        if (const auto* t = clip.content.asText()) h->textBytes += t->plain.toUtf8().size();
        else if (clip.ocrText) h->textBytes += clip.ocrText->toUtf8().size();
    }
    h->store->flush();
    return h;
}

// The same mix of clips written straight into "history.json" under `base` (no store records
// them, so even 50,000 clips are made in seconds), newest first with the pinned ones on top.
// Gives the UTF-8 size of the file written.
inline qint64 writeHistory(const QString& base, int unpinned, int pinned, unsigned seed) {
    Generator g(seed);
    const int total = unpinned + pinned;
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-total * 60);
    QList<ClipItem> items;
    items.reserve(total);
    for (int i = 0; i < total; ++i) {
        ClipItem clip;
        clip.id = QUuid::createUuid();
        clip.firstCopied = clip.lastCopied = start.addSecs(i * 60);
        clip.pinned = pinned > 0 && i % (total / pinned) == 0;
        if (const auto text = g.clipText()) {
            const QString plain = *text + QStringLiteral(" #%1").arg(i);
            clip.content = ClipItem::Content::text(plain);
            clip.sourceApp = QStringLiteral("Editor");
            clip.sourceBundleID = QStringLiteral("org.gnome.TextEditor");
            clip.contentHash = ClipboardHistoryStore::contentHash(plain.trimmed().toUtf8());
            clip.kind = ClipKind::classify(plain, false);
        } else {
            const QString name = QUuid(clip.id).toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".png");
            clip.content = ClipItem::Content::image(name, {640, 480});
            clip.contentHash = ClipboardHistoryStore::contentHash(name.toUtf8());
            clip.kind = ClipKind::image;
            if (g.chance() < 0.7) clip.ocrText = g.prose(g.between(20, 400));
        }
        items.append(std::move(clip));
    }
    ClipboardHistoryStore::sortItems(items);
    const QString manifest = QDir(base).filePath(QStringLiteral("history.json"));
    if (!HistoryPersistence::write(items, base, manifest, Logger(QStringLiteral("bench")))) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(manifest));
        std::exit(2);
    }
    return QFileInfo(manifest).size();
}

inline std::vector<double> sortedMs(std::vector<qint64> ns) {
    std::sort(ns.begin(), ns.end());
    std::vector<double> out;
    for (const qint64 v : ns) out.push_back(double(v) / 1e6);
    return out;
}
inline double median(const std::vector<double>& v) { return v[v.size() / 2]; }
inline double p95(const std::vector<double>& v) { return v[std::min(v.size() - 1, size_t(double(v.size()) * 0.95))]; }

}  // namespace HistoryFixture
