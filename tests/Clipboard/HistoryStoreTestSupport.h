#pragma once

#include "Clipboard/ClipboardHistoryStore.h"
#include "Platform/UserDefaults.h"
#include "support/ManualClock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// A store in a throw-away folder, on a hand-moved clock, with in-memory settings.
class HistoryStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    ManualClock clock;
    UserDefaults defaults;
    HistorySearchCaches searchCaches;  // every store the test makes searches with these

    QString base() const { return QDir(dir.path()).filePath(QStringLiteral("Quillory")); }
    QString clips(const QString& name = {}) const { return QDir(base()).filePath(QStringLiteral("clips/") + name); }
    QString manifest() const { return QDir(base()).filePath(QStringLiteral("history.json")); }

    std::unique_ptr<ClipboardHistoryStore> make(int maxItems = 200, std::optional<int> maxAgeDays = std::nullopt,
                                                ClipboardHistoryStore::Retention retention = {}, bool enabled = true,
                                                std::optional<HistoryPause> pause = std::nullopt,
                                                ClipboardHistoryStore::RichFlavorReader richFlavors = {}) {
        return std::make_unique<ClipboardHistoryStore>(
            ClipboardHistoryStore::Options{base(), maxItems, maxAgeDays, retention, enabled, pause, std::move(richFlavors)},
            clock, defaults, searchCaches);
    }

    // Seconds from the clock's now.
    QDateTime at(double seconds = 0) const { return clock.now().addMSecs(qint64(seconds * 1000)); }

    QUuid text(ClipboardHistoryStore& s, const QString& plain, double when = 0,
               std::optional<ClipboardHistoryStore::RichFlavors> rich = std::nullopt) {
        const auto id = s.recordText(plain, rich, QStringLiteral("Editor"), QStringLiteral("org.gnome.TextEditor"), at(when));
        EXPECT_TRUE(id) << plain.toStdString();
        return id.value_or(QUuid());
    }

    static QStringList texts(const QList<ClipItem>& items) {
        QStringList out;
        for (const auto& c : items) out << (c.content.asText() ? c.content.asText()->plain : QStringLiteral("<image>"));
        return out;
    }

    static const ClipItem* find(const ClipboardHistoryStore& s, const QUuid& id) {
        for (const auto& c : s.items())
            if (c.id == id) return &c;
        return nullptr;
    }
};
