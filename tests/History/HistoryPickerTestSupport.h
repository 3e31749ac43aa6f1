#pragma once

#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/HistorySearchCaches.h"
#include "Clipboard/LinkPreviewService.h"
#include "History/HistoryPickerModel.h"
#include "Platform/UserDefaults.h"
#include "support/ManualClock.h"
#include "support/EventLoopUtil.h"
#include "support/RecordingPickerHost.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// A picker over a throw-away history on the test clock, with a recording host.
//
// Histories are written newest first, one text per clip: "alpha*" is pinned, "alpha*a" pinned
// with the shortcut a, "Fix:shorter" a result the Fix action produced, "[image]" an image
// clip (its name in the host's records is "image").
class PickerTest : public ::testing::Test {
public:
    QTemporaryDir dir;
    ManualClock clock;
    UserDefaults defaults;
    RecordingPickerHost recorder;
    // Link previews cached in the throw-away folder.
    QNetworkAccessManager network;
    LinkPreviewService previews{dir.path(), clock, network};
    HistorySearchCaches searchCaches;  // the store's and the picker's; outlives both
    std::unique_ptr<ClipboardHistoryStore> store;
    std::unique_ptr<HistoryPickerModel> model;

    void SetUp() override {
        store = std::make_unique<ClipboardHistoryStore>(
            ClipboardHistoryStore::Options{.baseURL = QDir(dir.path()).filePath(QStringLiteral("Quillory")), .maxItems = 1000}, clock, defaults, searchCaches);
    }

    // "Fix" in "Fix:shorter"; not "https" in a link.
    static bool isWord(const QString& s) {
        return s != QLatin1String("https") && s != QLatin1String("http") && s != QLatin1String("ftp") &&
               std::all_of(s.begin(), s.end(), [](QChar c) { return c.isLetter(); });
    }

    void seed(const QStringList& newestFirst) {
        static const QByteArray png = QByteArray::fromBase64(
            "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
        for (qsizetype i = newestFirst.size() - 1; i >= 0; --i) {
            QString spec = newestFirst[i];
            const QDateTime at = clock.now().addSecs(-60 * (i + 1));
            std::optional<QString> shortcut;
            bool pinned = false;
            if (const qsizetype star = spec.indexOf(QLatin1Char('*')); star > 0) {
                pinned = true;
                if (star + 1 < spec.size()) shortcut = spec.mid(star + 1);
                spec = spec.left(star);
            }
            std::optional<QUuid> id;
            if (spec == QLatin1String("[image]")) {
                id = store->recordImage(png + QByteArray::number(i), {640, 480}, std::nullopt, at);
            } else if (const qsizetype colon = spec.indexOf(QLatin1Char(':')); colon > 0 && isWord(spec.left(colon))) {
                id = store->recordText(spec.mid(colon + 1), std::nullopt, spec.left(colon), ClipItem::ownBundleID(), at);
            } else {
                id = store->recordText(spec, std::nullopt, QStringLiteral("Editor"), QStringLiteral("org.gnome.TextEditor"), at);
            }
            ASSERT_TRUE(id) << spec.toStdString();
            if (shortcut) store->setShortcut(shortcut, *id);
            else if (pinned) store->togglePin(*id);
        }
    }

    HistoryPickerModel& open(const QStringList& newestFirst = {},
                             HistoryPickerModel::Work work = HistoryPickerModel::Work::inlineWork) {
        seed(newestFirst);
        model = std::make_unique<HistoryPickerModel>(*store, searchCaches, defaults, recorder.host(), clock, work);
        model->start();
        return *model;
    }

    // Types a query and lets it settle.
    void type(const QString& text) {
        model->setSearch(text);
        clock.advance(HistoryPickerModel::kSettleSeconds);
    }

    std::optional<QUuid> idOf(const QString& text) const {
        for (const ClipItem& c : store->items())
            if (RecordingPickerHost::name(c) == text) return c.id;
        return std::nullopt;
    }

    static QStringList names(const QList<ClipItem>& clips) {
        QStringList out;
        for (const ClipItem& c : clips) out << RecordingPickerHost::name(c);
        return out;
    }
    QString selectedName() const {
        const auto s = model->selectedItem();
        return s ? RecordingPickerHost::name(*s) : QStringLiteral("none");
    }
};

inline HistoryPickerKey press(int key, const QString& characters = {}, Qt::KeyboardModifiers modifiers = {},
                              bool autoRepeat = false) {
    return {key, characters, modifiers, autoRepeat};
}
inline HistoryPickerKey letter(const QString& c, Qt::KeyboardModifiers modifiers = {}) {
    return {Qt::Key_A + (c.at(0).toLower().unicode() - 'a'), c, modifiers, false};
}
inline HistoryPickerKey ctrl(const QString& c) {
    const char16_t u = c.at(0).unicode();
    const int key = (u >= '0' && u <= '9') ? Qt::Key_0 + (u - '0') : Qt::Key_A + (QChar(u).toLower().unicode() - 'a');
    return {key, c, Qt::ControlModifier, false};
}
