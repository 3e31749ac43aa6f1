#pragma once

#include "Clipboard/ClipboardHistoryStore.h"
#include "History/HistoryManagerModel.h"
#include "Platform/UserDefaults.h"
#include "support/EventLoopUtil.h"
#include "support/ManualClock.h"
#include "Base/UTC.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// A manager over a throw-away history on the test clock, with a link-preview double and a
// copy recorder. Histories are written newest first: "[image]" is a 1024 × 768 image clip,
// a text ending in "*" is pinned, in "*k" pinned with the key k; "App:" before a text names
// the program it came from.
class ManagerTest : public ::testing::Test {
public:
    QTemporaryDir dir;
    ManualClock clock;
    UserDefaults defaults;
    HistorySearchCaches searchCaches;
    std::unique_ptr<ClipboardHistoryStore> store;
    std::unique_ptr<HistoryManagerModel> model;
    QStringList copies;
    // The link-preview double: cards already cached, cards a fetch finds after one second.
    QMap<QString, LinkPreview> cachedCards, fetchableCards;
    QStringList fetches;

    void SetUp() override {
        clock.setNow(QDateTime(QDate(2026, 3, 14), QTime(15, 9), kUTC));
        store = std::make_unique<ClipboardHistoryStore>(
            ClipboardHistoryStore::Options{.baseURL = QDir(dir.path()).filePath(QStringLiteral("Quillory")), .maxItems = 1000}, clock, defaults, searchCaches);
    }

    // Link, Image, Code or Text, as the coordinator names those kinds.
    static QString tag(const ClipItem& clip) {
        if (!clip.kind) return QStringLiteral("Text");
        switch (ClipKind::Value(*clip.kind)) {
        case ClipKind::url: return QStringLiteral("Link");
        case ClipKind::image: return QStringLiteral("Image");
        case ClipKind::code: return QStringLiteral("Code");
        default: return QStringLiteral("Text");
        }
    }

    static QByteArray pngOf(int width, int height, int seed) {
        QImage image(width, height, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient gradient(0, 0, width, height);
        gradient.setColorAt(0, QColor(40 + seed % 50, 110, 200));
        gradient.setColorAt(1, QColor(250, 190, 90));
        p.fillRect(image.rect(), gradient);
        p.setBrush(QColor(255, 255, 255, 180));
        p.drawEllipse(QPoint(width / 2, height / 2), width / 5, height / 5);
        p.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    void seed(const QStringList& newestFirst) {
        for (qsizetype i = newestFirst.size() - 1; i >= 0; --i) {
            QString spec = newestFirst[i];
            const QDateTime at = clock.now().addSecs(-300 * (i + 1));
            std::optional<QString> key;
            bool pinned = false;
            if (spec.size() > 1 && (spec.endsWith(QLatin1Char('*')) || spec.at(spec.size() - 2) == QLatin1Char('*'))) {
                const qsizetype star = spec.lastIndexOf(QLatin1Char('*'));
                pinned = true;
                if (star + 1 < spec.size()) key = spec.mid(star + 1);
                spec = spec.left(star);
            }
            std::optional<QUuid> id;
            if (spec == QLatin1String("[image]")) {
                id = store->recordImage(pngOf(1024, 768, int(i)), {1024, 768}, std::nullopt, at);
            } else if (const qsizetype colon = spec.indexOf(QStringLiteral(": ")); colon > 0) {
                id = store->recordText(spec.mid(colon + 2), std::nullopt, spec.left(colon), std::nullopt, at);
            } else {
                id = store->recordText(spec, std::nullopt, std::nullopt, std::nullopt, at);
            }
            ASSERT_TRUE(id) << spec.toStdString();
            if (key) store->setShortcut(key, *id);
            else if (pinned) store->togglePin(*id);
        }
    }

    HistoryManagerModel::Links links() {
        HistoryManagerModel::Links l;
        l.cached = [this](const QString& link) -> std::optional<LinkPreview> {
            if (cachedCards.contains(link)) return cachedCards.value(link);
            return std::nullopt;
        };
        l.fetch = [this](QString link) {
            fetches << link;
            return later(&clock, fetchableCards.contains(link) ? std::optional<LinkPreview>(fetchableCards.value(link))
                                                               : std::nullopt);
        };
        l.favicon = [](const LinkPreview&) -> std::optional<QImage> { return std::nullopt; };
        return l;
    }
    static QCoro::Task<std::optional<LinkPreview>> later(ManualClock* clock, std::optional<LinkPreview> answer) {
        co_await clock->sleep(1.0);
        co_return answer;
    }

    HistoryManagerModel& open(const QStringList& newestFirst = {},
                              const QLocale& locale = QLocale(QLocale::English, QLocale::UnitedStates)) {
        seed(newestFirst);
        model = std::make_unique<HistoryManagerModel>(
            *store, &ManagerTest::tag, [this](const ClipItem& clip) { copies << text(clip); }, links(), locale, clock);
        model->appear();
        return *model;
    }

    static QString text(const ClipItem& clip) {
        if (const auto* t = clip.content.asText()) return t->plain;
        return QStringLiteral("[image]");
    }
    std::optional<ClipItem> clip(const QString& plain) const {
        for (const ClipItem& c : store->items())
            if (text(c) == plain) return c;
        return std::nullopt;
    }
    QUuid idOf(const QString& plain) const {
        const auto c = clip(plain);
        EXPECT_TRUE(c) << plain.toStdString();
        return c ? c->id : QUuid();
    }
    static QStringList texts(const QList<ClipItem>& clips) {
        QStringList out;
        for (const ClipItem& c : clips) out << text(c);
        return out;
    }
    QString selectedText() const {
        const auto s = model->selectedItem();
        return s ? text(*s) : QStringLiteral("none");
    }
};
