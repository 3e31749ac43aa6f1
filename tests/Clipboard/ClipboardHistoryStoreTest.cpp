#include "Clipboard/HistoryStoreTestSupport.h"

#include "Base/AtomicFile.h"
#include "Base/JsonUtil.h"
#include "Base/TextUtil.h"
#include "support/EventLoopUtil.h"

#include "Platform/Logger.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>

using RichFlavors = ClipboardHistoryStore::RichFlavors;

TEST_F(HistoryStoreTest, RepeatedCopyRefreshesTheClipByItsTrimmedText) {
    auto s = make();
    const QUuid first = text(*s, QStringLiteral("word"), -10);
    const QUuid second = text(*s, QStringLiteral("  word\n"), -5);
    EXPECT_EQ(first, second);
    ASSERT_EQ(s->items().size(), 1);
    const ClipItem& c = s->items()[0];
    EXPECT_EQ(c.content.asText()->plain, QStringLiteral("  word\n"));
    EXPECT_EQ(c.lastCopied, at(-5));
    EXPECT_EQ(c.firstCopied, at(-10));
    EXPECT_EQ(c.contentHash, ClipboardHistoryStore::contentHash("word"));
    EXPECT_EQ(c.contentHash.size(), 64);

    EXPECT_FALSE(s->recordText(QStringLiteral(" \n\t "), std::nullopt, std::nullopt, std::nullopt, at()));
    EXPECT_FALSE(s->recordImage(QByteArray(), {1, 1}, std::nullopt, at()));
    EXPECT_EQ(s->items().size(), 1);
}

TEST_F(HistoryStoreTest, OrdersPinnedFirstThenNewestAndKeepsPinsOnRepeat) {
    auto s = make();
    const QUuid a = text(*s, QStringLiteral("a"), -30);
    text(*s, QStringLiteral("b"), -20);
    text(*s, QStringLiteral("c"), -10);
    const QUuid d = text(*s, QStringLiteral("d"), -40);
    EXPECT_EQ(texts(s->items()), (QStringList{"c", "b", "a", "d"}));
    s->togglePin(d);
    s->setShortcut(QStringLiteral("x"), a);  // pins a
    s->setLabel(QStringLiteral("first"), a);
    EXPECT_EQ(texts(s->items()), (QStringList{"a", "d", "c", "b"}));
    EXPECT_EQ(text(*s, QStringLiteral("d "), -1), d);  // copied again: top of the pinned group
    EXPECT_EQ(texts(s->items()), (QStringList{"d ", "a", "c", "b"}));
    const ClipItem* clipA = find(*s, a);
    EXPECT_TRUE(clipA->pinned);
    EXPECT_EQ(clipA->shortcut, QStringLiteral("x"));
    EXPECT_EQ(text(*s, QStringLiteral("a"), 0), a);
    clipA = find(*s, a);
    EXPECT_TRUE(clipA->pinned);
    EXPECT_EQ(clipA->label, QStringLiteral("first"));
    EXPECT_EQ(clipA->shortcut, QStringLiteral("x"));
    EXPECT_EQ(texts(s->items()).first(), QStringLiteral("a"));

    clock.advance(1);
    s->markUsed(find(*s, d)->id);
    EXPECT_EQ(texts(s->items()).first(), QStringLiteral("d "));
}

TEST_F(HistoryStoreTest, RichSideFileFollowsTheLatestCopy) {
    auto s = make();
    const RichFlavors rich{{QStringLiteral("public.html"), QByteArray("<b>Hello</b>")}};
    const QUuid id = text(*s, QStringLiteral("Hello there, friend."), -3, rich);
    const QString name = JsonUtil::uuidString(id) + QStringLiteral(".rich");
    EXPECT_EQ(find(*s, id)->content.asText()->richFilename, name);
    EXPECT_EQ(find(*s, id)->kind, ClipKind::richText);
    EXPECT_EQ(s->richFlavors(*find(*s, id)), rich);

    text(*s, QStringLiteral("Hello there, friend."), -2);  // no flavors this time
    EXPECT_FALSE(QFile::exists(clips(name)));
    EXPECT_FALSE(find(*s, id)->content.asText()->richFilename);
    EXPECT_EQ(find(*s, id)->kind, ClipKind::plainText);
    EXPECT_TRUE(s->richFlavors(*find(*s, id)).isEmpty());

    const RichFlavors rtf{{QStringLiteral("public.rtf"), QByteArray("{\\rtf1 Hello}")}};
    text(*s, QStringLiteral("Hello there, friend."), -1, rtf);
    EXPECT_EQ(find(*s, id)->content.asText()->richFilename, name);
    EXPECT_EQ(s->richFlavors(*find(*s, id)), rtf);
}

TEST_F(HistoryStoreTest, RichFlavorsOverTwoMebibytesAreDroppedWhole) {
    using Flavors = QList<QPair<QString, QByteArray>>;
    const QByteArray half(1048576, 'r');
    EXPECT_EQ(ClipRichFlavors::limited({{"public.rtf", half}, {"public.html", half}})->size(), 2);
    EXPECT_FALSE(ClipRichFlavors::limited({{"public.rtf", half}, {"public.html", half + "x"}}));
    EXPECT_FALSE(ClipRichFlavors::limited(Flavors{}));

    int reads = 0;
    auto s = make(200, std::nullopt, {}, true, std::nullopt, [&] {
        ++reads;
        return ClipRichFlavors::limited({{"public.html", QByteArray(2097153, 'h')}});
    });
    CopyEvent e;
    e.text = QStringLiteral("Formatted words here");
    e.hasRichText = true;
    e.timestamp = at();
    const auto id = s->record(e);
    ASSERT_TRUE(id);
    EXPECT_EQ(reads, 1);
    EXPECT_FALSE(find(*s, *id)->content.asText()->richFilename);
    EXPECT_EQ(find(*s, *id)->kind, ClipKind::plainText);
    EXPECT_FALSE(QDir(clips()).exists());
}

TEST_F(HistoryStoreTest, SameImageTwiceIsOneClip) {
    auto s = make();
    const QByteArray png("\x89PNG fake image bytes");
    const auto first = s->recordImage(png, {10, 20}, QStringLiteral("org.gimp.GIMP"), at(-5));
    const auto again = s->recordImage(png, {10, 20}, std::nullopt, at(-1));
    ASSERT_TRUE(first);
    EXPECT_EQ(first, again);
    ASSERT_EQ(s->items().size(), 1);
    const ClipItem& c = s->items()[0];
    EXPECT_EQ(c.lastCopied, at(-1));
    EXPECT_EQ(c.kind, ClipKind::image);
    EXPECT_EQ(c.sourceBundleID, QStringLiteral("org.gimp.GIMP"));
    EXPECT_FALSE(c.sourceApp);
    EXPECT_EQ(c.content.asImage()->filename, JsonUtil::uuidString(*first) + QStringLiteral(".png"));
    EXPECT_EQ(*s->imageURL(c), clips(c.content.asImage()->filename));
    EXPECT_EQ(AtomicFile::read(*s->imageURL(c)), png);
}

TEST_F(HistoryStoreTest, RetentionRules) {
    auto s = make(200, 1);
    const QUuid link = text(*s, QStringLiteral("https://example.com/old"), -3 * 86400);
    const QUuid oldWords = text(*s, QStringLiteral("old words"), -2 * 86400);  // beyond one day: gone at once
    EXPECT_FALSE(find(*s, oldWords));
    EXPECT_FALSE(find(*s, link));

    s = make(200, 1, {{ClipKind::url, RetentionPeriod::forever}, {ClipKind::code, RetentionPeriod::week}});
    const QUuid keptLink = text(*s, QStringLiteral("https://example.com/kept"), -3 * 86400);
    const QUuid code = text(*s, QStringLiteral("int x = 1;\nreturn x;"), -6 * 86400);
    text(*s, QStringLiteral("fresh"), 0);
    EXPECT_TRUE(find(*s, keptLink));
    EXPECT_TRUE(find(*s, code));
    clock.advance(2 * 86400);
    s->markUsed(find(*s, keptLink)->id);
    EXPECT_FALSE(find(*s, code));
    EXPECT_TRUE(find(*s, keptLink));

    // "never": new copies of the kind are refused, and setting it prunes unpinned ones.
    const auto pinnedImage = s->recordImage("png-a", {1, 1}, std::nullopt, at());
    const auto looseImage = s->recordImage("png-b", {1, 1}, std::nullopt, at());
    s->togglePin(*pinnedImage);
    clock.advance(1);
    auto rules = s->retention();
    rules.insert_or_assign(ClipKind::image, RetentionPeriod::never);
    s->setRetention(rules);
    EXPECT_TRUE(find(*s, *pinnedImage));
    EXPECT_FALSE(find(*s, *looseImage));
    EXPECT_FALSE(QFile::exists(clips(JsonUtil::uuidString(*looseImage) + ".png")));
    EXPECT_FALSE(s->recordImage("png-c", {1, 1}, std::nullopt, at()));
    rules.insert_or_assign(ClipKind::plainText, RetentionPeriod::never);
    s->setRetention(rules);
    EXPECT_FALSE(s->recordText(QStringLiteral("some words"), std::nullopt, std::nullopt, std::nullopt, at()));
    EXPECT_FALSE(QDir(clips()).entryList(QDir::Files).contains(JsonUtil::uuidString(*looseImage) + ".png"));
}

TEST_F(HistoryStoreTest, ItemCapRemovesTheOldestUnpinned) {
    auto s = make(20);
    const RichFlavors rich{{QStringLiteral("public.html"), QByteArray("<i>x</i>")}};
    const QUuid pinned = text(*s, QStringLiteral("pinned one"), -500);
    s->togglePin(pinned);
    QList<QUuid> ids;
    for (int i = 0; i < 20; ++i) ids << text(*s, QStringLiteral("clip %1 words").arg(i), -100 + i, rich);
    EXPECT_EQ(s->items().size(), 21);
    text(*s, QStringLiteral("newest"), 0);
    EXPECT_EQ(s->items().size(), 21);
    EXPECT_FALSE(find(*s, ids[0]));
    EXPECT_FALSE(QFile::exists(clips(JsonUtil::uuidString(ids[0]) + ".rich")));
    EXPECT_TRUE(QFile::exists(clips(JsonUtil::uuidString(ids[1]) + ".rich")));
    EXPECT_TRUE(find(*s, pinned));

    s->setMaxItems(15);
    EXPECT_EQ(s->items().size(), 16);
    for (int i = 1; i <= 5; ++i) EXPECT_FALSE(find(*s, ids[i])) << i;
    EXPECT_TRUE(find(*s, ids[6]));
    EXPECT_TRUE(find(*s, pinned));

    // Unpinning the oldest clip while the cap is full removes it at once.
    s->togglePin(pinned);
    EXPECT_FALSE(find(*s, pinned));
    s->flush();
    EXPECT_FALSE(s->persistence().hasPendingSave());
    s->setMaxItems(15);  // unchanged: no save
    EXPECT_FALSE(s->persistence().hasPendingSave());
}

TEST_F(HistoryStoreTest, UpdateGeneratedPutsResultsIntoClips) {
    auto s = make();
    const QUuid source = text(*s, QStringLiteral("bonjour"), -10, RichFlavors{{"public.html", "<b>bonjour</b>"}});
    s->setLabel(QStringLiteral("greeting"), source);
    const auto id = s->updateGenerated(source, QStringLiteral("hello"), QStringLiteral("Translate"), at(-5));
    ASSERT_EQ(id, source);
    const ClipItem* c = find(*s, source);
    EXPECT_EQ(c->content, ClipItem::Content::text(QStringLiteral("hello")));
    EXPECT_EQ(c->sourceApp, QStringLiteral("Translate"));
    EXPECT_EQ(c->sourceBundleID, ClipItem::ownBundleID());
    EXPECT_EQ(c->generatedByLabel(), QStringLiteral("Translate"));
    EXPECT_EQ(c->firstCopied, at(-10));
    EXPECT_EQ(c->label, QStringLiteral("greeting"));
    EXPECT_EQ(c->contentHash, ClipboardHistoryStore::contentHash("hello"));
    EXPECT_TRUE(QDir(clips()).entryList(QDir::Files).isEmpty());  // the rich file went with the old text

    // An unpinned clip with the same text is dropped.
    const QUuid other = text(*s, QStringLiteral("hola"), -4);
    s->updateGenerated(source, QStringLiteral(" hola "), QStringLiteral("Translate"), at(-3));
    EXPECT_FALSE(find(*s, other));
    EXPECT_EQ(s->items().size(), 1);

    // A pinned clip with the same text is kept: the result goes into it.
    const QUuid pinned = text(*s, QStringLiteral("ciao"), -2);
    s->togglePin(pinned);
    s->setShortcut(QStringLiteral("c"), pinned);
    const auto merged = s->updateGenerated(source, QStringLiteral("ciao\n"), QStringLiteral("Translate"), at(-1));
    EXPECT_EQ(merged, pinned);
    ASSERT_EQ(s->items().size(), 1);
    EXPECT_TRUE(s->items()[0].pinned);
    EXPECT_EQ(s->items()[0].shortcut, QStringLiteral("c"));
    EXPECT_EQ(s->items()[0].content.asText()->plain, QStringLiteral("ciao\n"));
    EXPECT_EQ(s->items()[0].lastCopied, at(-1));

    // An id that is gone records a new clip as the program's own result.
    const auto fresh = s->updateGenerated(QUuid::createUuid(), QStringLiteral("new result"), QStringLiteral("Fix"), at());
    ASSERT_TRUE(fresh);
    EXPECT_EQ(find(*s, *fresh)->sourceApp, QStringLiteral("Fix"));
    EXPECT_EQ(find(*s, *fresh)->sourceBundleID, ClipItem::ownBundleID());
    EXPECT_FALSE(s->updateGenerated(*fresh, QStringLiteral("  "), QStringLiteral("Fix"), at()));
}

TEST_F(HistoryStoreTest, ShortcutsAreUniqueAndImplyAPin) {
    auto s = make();
    const QUuid x = text(*s, QStringLiteral("x text"), -2);
    const QUuid y = text(*s, QStringLiteral("y text"), -1);
    s->setShortcut(QStringLiteral("A"), y);
    EXPECT_TRUE(find(*s, y)->pinned);
    EXPECT_EQ(find(*s, y)->shortcut, QStringLiteral("a"));
    s->setShortcut(QStringLiteral("Shift+A"), x);
    EXPECT_FALSE(find(*s, y)->shortcut);
    EXPECT_TRUE(find(*s, y)->pinned);
    EXPECT_EQ(find(*s, x)->shortcut, QStringLiteral("a"));
    EXPECT_EQ(s->itemForShortcut(QStringLiteral("A"))->id, x);
    EXPECT_FALSE(s->itemForShortcut(QString()));
    EXPECT_FALSE(s->itemForShortcut(QStringLiteral("b")));

    s->togglePin(x);  // unpinning drops the shortcut; pinning again does not bring it back
    EXPECT_FALSE(find(*s, x)->shortcut);
    s->togglePin(x);
    EXPECT_FALSE(find(*s, x)->shortcut);
    s->setShortcut(QStringLiteral("7"), x);
    s->setShortcut(QStringLiteral("!!"), x);  // nothing usable: the shortcut goes, the pin stays
    EXPECT_FALSE(find(*s, x)->shortcut);
    EXPECT_TRUE(find(*s, x)->pinned);

    struct Case {
        const char* raw;
        const char* key;
    } cases[] = {{"Ctrl+K", "k"}, {"9", "9"}, {"Alt+\xC3\x89", "\xC3\xA9"}, {"+-*", nullptr}, {"", nullptr}};
    for (const auto& c : cases) {
        const auto key = ClipboardHistoryStore::normalizedShortcut(QString::fromUtf8(c.raw));
        if (c.key) EXPECT_EQ(key, QString::fromUtf8(c.key)) << c.raw;
        else EXPECT_FALSE(key) << c.raw;
    }
    EXPECT_FALSE(ClipboardHistoryStore::normalizedShortcut(std::nullopt));
}

TEST_F(HistoryStoreTest, LabelsAreTrimmedAndUnchangedLabelsSaveNothing) {
    auto s = make();
    const QUuid id = text(*s, QStringLiteral("labelled"));
    s->flush();
    s->setLabel(QStringLiteral("  Work \n"), id);
    EXPECT_EQ(find(*s, id)->label, QStringLiteral("Work"));
    EXPECT_TRUE(s->persistence().hasPendingSave());
    s->flush();
    s->setLabel(QStringLiteral("Work"), id);
    EXPECT_FALSE(s->persistence().hasPendingSave());
    s->setLabel(QStringLiteral("   "), id);
    EXPECT_FALSE(find(*s, id)->label);
    s->flush();
    s->setLabel(std::nullopt, id);
    s->setLabel(QStringLiteral("x"), QUuid::createUuid());
    EXPECT_FALSE(s->persistence().hasPendingSave());
}

TEST_F(HistoryStoreTest, SearchMatchesTextsAndRecognisedImageText) {
    auto s = make();
    text(*s, QStringLiteral("The quick brown fox"), -3);
    text(*s, QStringLiteral("a café in town"), -2);
    const auto image = s->recordImage("png", {1, 1}, std::nullopt, at(-1));
    s->setLabel(QStringLiteral("fox label"), *image);
    EXPECT_EQ(s->search(QStringLiteral("  ")).size(), 3);
    EXPECT_EQ(texts(s->search(QStringLiteral("QUICK"))), QStringList{"The quick brown fox"});
    EXPECT_EQ(s->search(QStringLiteral("cafe")).size(), 0);  // accents count
    EXPECT_EQ(s->search(QStringLiteral("CAFÉ")).size(), 1);
    EXPECT_EQ(s->search(QStringLiteral("fox")).size(), 1);  // labels are not searched
    s->setOCRText(QStringLiteral("  Invoice FOX 42 \n"), *image);
    EXPECT_EQ(s->items()[0].ocrText, QStringLiteral("Invoice FOX 42"));
    EXPECT_EQ(s->search(QStringLiteral("fox")).size(), 2);
}

TEST_F(HistoryStoreTest, RemoveAndClear) {
    defaults.set(QStringLiteral("historyGroupTitles"), QVariantMap{{"k", "Title"}});
    auto s = make();
    const auto loose = s->recordImage("png-1", {1, 1}, std::nullopt, at(-3));
    const auto kept = s->recordImage("png-2", {1, 1}, std::nullopt, at(-2));
    const QUuid richPinned = text(*s, QStringLiteral("rich pinned"), -1, RichFlavors{{"public.html", "<p/>"}});
    const QUuid gone = text(*s, QStringLiteral("to remove"), 0);
    s->togglePin(*kept);
    s->togglePin(richPinned);
    s->remove(gone);
    s->remove(QUuid::createUuid());
    EXPECT_EQ(s->items().size(), 3);

    s->clear(true);
    EXPECT_EQ(s->items().size(), 2);
    EXPECT_FALSE(QFile::exists(clips(JsonUtil::uuidString(*loose) + ".png")));
    EXPECT_TRUE(QFile::exists(clips(JsonUtil::uuidString(*kept) + ".png")));
    EXPECT_TRUE(QFile::exists(clips(JsonUtil::uuidString(richPinned) + ".rich")));
    EXPECT_FALSE(defaults.contains(QStringLiteral("historyGroupTitles")));

    defaults.set(QStringLiteral("historyGroupTitles"), QVariantMap{{"k", "Title"}});
    s->clear(false);
    EXPECT_TRUE(s->items().isEmpty());
    EXPECT_TRUE(QDir(clips()).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(defaults.contains(QStringLiteral("historyGroupTitles")));
}

TEST_F(HistoryStoreTest, TimedPauseEndsByItself) {
    auto s = make();
    QSignalSpy changes(s.get(), &ClipboardHistoryStore::pauseChanged);
    s->resume();  // nothing to resume
    EXPECT_EQ(changes.count(), 0);

    s->setPause(HistoryPause{clock.now().addSecs(600)});
    EXPECT_TRUE(s->isPaused());
    EXPECT_DOUBLE_EQ(defaults.real(HistoryPause::kDefaultsKey), JsonUtil::toReferenceSeconds(clock.now().addSecs(600)));
    EXPECT_FALSE(s->recordText(QStringLiteral("while paused"), std::nullopt, std::nullopt, std::nullopt, at()));
    CopyEvent e;
    e.text = QStringLiteral("while paused");
    EXPECT_FALSE(s->record(e));

    // A restart during the pause brings it back with the time that is left.
    clock.advance(120);
    auto restarted = ClipboardHistoryStore::fromSettings(defaults, base(), clock, searchCaches);
    ASSERT_TRUE(restarted->pause() && restarted->pause()->resumeAt);
    EXPECT_EQ(*restarted->pause()->resumeAt, *s->pause()->resumeAt);
    restarted.reset();

    clock.advance(480);
    EXPECT_FALSE(s->pause());
    EXPECT_FALSE(s->isPaused());
    EXPECT_FALSE(defaults.contains(HistoryPause::kDefaultsKey));
    EXPECT_TRUE(s->recordText(QStringLiteral("after the pause"), std::nullopt, std::nullopt, std::nullopt, at()));
}

TEST_F(HistoryStoreTest, PauseUntilResumedAndExpiredPauses) {
    auto s = make();
    s->setPause(HistoryPause{});
    EXPECT_EQ(defaults.real(HistoryPause::kDefaultsKey), -1.0);
    clock.advance(86400);
    EXPECT_TRUE(s->isPaused());
    EXPECT_EQ(ClipboardHistoryStore::fromSettings(defaults, base(), clock, searchCaches)->pause(), HistoryPause{});
    s->resume();
    EXPECT_FALSE(defaults.contains(HistoryPause::kDefaultsKey));

    // A timed pause whose timer never fired (a machine asleep) ends at the next copy.
    auto late = make(200, std::nullopt, {}, true, HistoryPause{clock.now().addSecs(-1)});
    EXPECT_FALSE(late->isPaused());
    EXPECT_TRUE(late->recordText(QStringLiteral("late"), std::nullopt, std::nullopt, std::nullopt, at()));
    EXPECT_FALSE(late->pause());

    auto off = make(200, std::nullopt, {}, false);
    EXPECT_FALSE(off->recordText(QStringLiteral("off"), std::nullopt, std::nullopt, std::nullopt, at()));
}

TEST_F(HistoryStoreTest, SettingsAreReadWithTheirDefaults) {
    auto plain = ClipboardHistoryStore::fromSettings(defaults, base(), clock, searchCaches);
    EXPECT_EQ(plain->maxItems(), 200);
    EXPECT_FALSE(plain->maxAgeDays());
    EXPECT_TRUE(plain->isEnabled());
    EXPECT_FALSE(plain->pause());
    plain.reset();
    defaults.set(QStringLiteral("historyMaxItems"), 50);
    defaults.set(QStringLiteral("historyMaxAgeDays"), 7);
    defaults.set(QStringLiteral("historyEnabled"), false);
    defaults.set(QStringLiteral("historyRetention"), QVariantMap{{"image", "day"}});
    auto set = ClipboardHistoryStore::fromSettings(defaults, base(), clock, searchCaches);
    EXPECT_EQ(set->maxItems(), 50);
    EXPECT_EQ(set->maxAgeDays(), 7);
    EXPECT_FALSE(set->isEnabled());
    EXPECT_EQ(set->retention().at(ClipKind::image), RetentionPeriod::day);
    set.reset();
    defaults.set(QStringLiteral("historyMaxItems"), QStringLiteral("lots"));
    defaults.set(QStringLiteral("historyMaxAgeDays"), 0);
    defaults.set(QStringLiteral("historyEnabled"), QStringLiteral("no"));
    auto odd = ClipboardHistoryStore::fromSettings(defaults, base(), clock, searchCaches);
    EXPECT_EQ(odd->maxItems(), 200);
    EXPECT_FALSE(odd->maxAgeDays());
    EXPECT_TRUE(odd->isEnabled());
}

// A stored limit outside 20–1000 reads clamped into that range; 4294967296 must not narrow to
// 0 and delete every unpinned clip at launch.
TEST_F(HistoryStoreTest, StoredMaxItemsOutsideTheRangeReadsClamped) {
    {
        auto s = make();
        for (int i = 0; i < 30; ++i) text(*s, QStringLiteral("clip %1").arg(i), -i);
        s->flush();
    }
    const struct {
        qint64 stored;
        int read;
    } cases[] = {{0, 20}, {-5, 20}, {4294967296LL, 1000}, {4294967297LL, 1000}, {5000, 1000}, {20, 20}, {1000, 1000}, {64, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        defaults.set(QStringLiteral("historyMaxItems"), c.stored);
        auto store = ClipboardHistoryStore::fromSettings(defaults, base(), clock, searchCaches);
        EXPECT_EQ(store->maxItems(), c.read);
        EXPECT_EQ(store->items().size(), std::min(30, c.read));
    }
}

namespace {
// A text just past what is worked out on the main thread, made of `piece` repeated.
QString huge(const QString& piece, const QString& end = QString()) {
    QString out;
    while (out.size() <= ClipboardHistoryStore::kBackgroundRecordUnits) out += piece;
    return out + end;
}
}  // namespace

// A huge copy is hashed and classified off the main thread: the call hands it over and returns,
// small copies go on being recorded at once, and the huge ones come in afterwards in the order
// and with the dates they were copied, deduplicated like any other.
TEST_F(HistoryStoreTest, HugeTextsAreRecordedInTheBackgroundInCopyOrder) {
    auto s = make();
    QSignalSpy changed(s.get(), &ClipboardHistoryStore::itemsChanged);
    const QString prose = huge(QStringLiteral("The quick brown fox jumps over the lazy dog.\n"));
    EXPECT_FALSE(s->recordText(prose, std::nullopt, QStringLiteral("Editor"), std::nullopt, at(-3)));
    EXPECT_EQ(s->pendingRecords(), 1);
    EXPECT_TRUE(s->items().isEmpty());
    text(*s, QStringLiteral("small"), -2);
    EXPECT_EQ(texts(s->items()), QStringList{QStringLiteral("small")});
    // The same text again, with other white space around it: the same clip, copied later.
    const QString again = QStringLiteral("\n  ") + prose;
    EXPECT_FALSE(s->recordText(again, std::nullopt, QStringLiteral("Terminal"), std::nullopt, at(-1)));

    ASSERT_TRUE(testing_support::spinUntil([&] { return s->pendingRecords() == 0; }));
    EXPECT_EQ(texts(s->items()), (QStringList{again, QStringLiteral("small")}));
    const ClipItem& clip = s->items()[0];
    EXPECT_EQ(clip.firstCopied, at(-3));
    EXPECT_EQ(clip.lastCopied, at(-1));
    EXPECT_EQ(clip.kind, ClipKind::plainText);
    EXPECT_EQ(clip.contentHash, ClipboardHistoryStore::contentHash(TextUtil::trimmedWhitespaceAndNewlines(prose).toUtf8()));
    EXPECT_GE(changed.count(), 3);
}

// Worked out in the background, a huge text gets the kind the classifier gives it, and a kind
// the user keeps "never" is still refused.
TEST_F(HistoryStoreTest, HugeTextsGetTheirKindsAndRetention) {
    const RichFlavors rich{{QStringLiteral("public.html"), QByteArray("<p>words</p>")}};
    const struct {
        const char* name;
        QString text;
        bool rich;
        ClipKind kind;
    } cases[] = {
        {"prose on many lines", huge(QStringLiteral("Some words, and more words.\n")), false, ClipKind::plainText},
        {"prose on one line", huge(QStringLiteral("Some words, and more words. ")), false, ClipKind::plainText},
        {"formatted prose", huge(QStringLiteral("Some words, and more words.\n")), true, ClipKind::richText},
        {"a JSON array", QStringLiteral("[") + huge(QStringLiteral("{\"k\": 1},"), QStringLiteral("1]")), false, ClipKind::json},
        {"formatted JSON", QStringLiteral("[") + huge(QStringLiteral("{\"k\": 1},"), QStringLiteral("1]")), true, ClipKind::json},
        {"broken JSON", QStringLiteral("[") + huge(QStringLiteral("{\"k\": 1},"), QStringLiteral("1")), false, ClipKind::plainText},
        {"code", huge(QStringLiteral("int x = 1;\n    return x;\n")), false, ClipKind::code},
    };
    auto s = make();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s->clear(false);
        s->recordText(c.text, c.rich ? std::optional(rich) : std::nullopt, std::nullopt, std::nullopt, at());
        ASSERT_TRUE(testing_support::spinUntil([&] { return s->pendingRecords() == 0; }));
        ASSERT_EQ(s->items().size(), 1);
        EXPECT_EQ(s->items()[0].kind, c.kind);
        EXPECT_EQ(s->items()[0].kind, ClipKind::classify(c.text, c.rich));
        EXPECT_EQ(s->items()[0].content.asText()->plain.size(), c.text.size());
    }

    auto refusing = make(200, std::nullopt, {{ClipKind::json, RetentionPeriod::never}});
    refusing->recordText(cases[3].text, std::nullopt, std::nullopt, std::nullopt, at());
    refusing->recordText(cases[0].text, std::nullopt, std::nullopt, std::nullopt, at(1));
    refusing->flush();
    ASSERT_EQ(refusing->items().size(), 1);
    EXPECT_EQ(refusing->items()[0].kind, ClipKind::plainText);
}

// Quitting right after a huge copy keeps it; clearing the history right after one drops it with
// the rest.
TEST_F(HistoryStoreTest, HugeTextsSurviveAQuitAndGoWithAClear) {
    const QString first = huge(QStringLiteral("first clip, line after line\n"));
    const QString second = huge(QStringLiteral("second clip, line after line\n"));
    {
        auto s = make();
        text(*s, QStringLiteral("small"), -3);
        s->recordText(first, std::nullopt, std::nullopt, std::nullopt, at(-2));
        s->clear(false);
        EXPECT_EQ(s->pendingRecords(), 0);
        s->recordText(second, std::nullopt, std::nullopt, std::nullopt, at(-1));
        s->flush();
        EXPECT_EQ(texts(s->items()), QStringList{second});
        testing_support::drainEvents();  // the cleared one's job has ended too, and adds nothing
        EXPECT_EQ(texts(s->items()), QStringList{second});
    }
    auto reopened = make();
    EXPECT_EQ(texts(reopened->items()), QStringList{second});
}

// Saves killed mid-write leave their temporary file beside history.json. At start the store
// removes those whose writer is gone and says once how much went; a running writer's stay,
// and so does every file that is not one of its own temporary files.
TEST_F(HistoryStoreTest, TemporaryFilesOfDeadWritersAreRemovedAtStartAndLiveOnesKept) {
    {
        auto first = make();
        text(*first, QStringLiteral("kept clip"));
        first->flush();
    }
    QProcess live;
    live.start(QStringLiteral("cat"), {});
    ASSERT_TRUE(live.waitForStarted(10000));
    QProcess dead;
    dead.start(QStringLiteral("true"), {});
    ASSERT_TRUE(dead.waitForFinished(10000));
    const QString deadID = QString::number(dead.processId());
    const QString liveID = QString::number(live.processId());
    const QString ownID = QString::number(QCoreApplication::applicationPid());
    const auto put = [&](const QString& name, qint64 size) {
        QFile file(QDir(base()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'h'));
    };
    struct Case {
        QString name;
        qint64 size;
        bool removed;
    };
    const std::vector<Case> cases{
        {QStringLiteral("history.json.tmp-") + deadID + QStringLiteral("-1"), 300000, true},
        {QStringLiteral("history.json.tmp-") + deadID + QStringLiteral("-27"), 5000, true},
        {QStringLiteral("history.json.tmp-") + liveID + QStringLiteral("-3"), 700, false},
        {QStringLiteral("history.json.tmp-") + ownID + QStringLiteral("-4"), 800, false},
        {QStringLiteral("history.json.tmp-") + deadID, 10, false},             // not a name it writes
        {QStringLiteral("history.json.tmp-") + deadID + QStringLiteral("-x"), 10, false},
        {QStringLiteral("history.json.tmp-0x") + deadID + QStringLiteral("-1"), 10, false},
        {QStringLiteral("history.json.corrupt.json"), 10, false},
        {QStringLiteral("custom-actions.json.tmp-") + deadID + QStringLiteral("-1"), 10, false},  // another store's
    };
    for (const Case& c : cases) put(c.name, c.size);
    // A link in the shape of a temporary file is no file of the store's.
    const QString linkName = QStringLiteral("history.json.tmp-") + deadID + QStringLiteral("-9");
    ASSERT_TRUE(QFile::link(manifest(), QDir(base()).filePath(linkName)));

    const int before = int(Logger::sessionLines().filter(QStringLiteral("left by writes that did not finish")).size());
    auto store = make();
    EXPECT_EQ(texts(store->items()), QStringList{QStringLiteral("kept clip")});
    for (const Case& c : cases) EXPECT_EQ(QFileInfo::exists(QDir(base()).filePath(c.name)), !c.removed) << c.name.toStdString();
    EXPECT_TRUE(QFileInfo(QDir(base()).filePath(linkName)).isSymLink());
    const QStringList said = Logger::sessionLines().filter(QStringLiteral("left by writes that did not finish"));
    ASSERT_EQ(said.size(), before + 1);
    EXPECT_TRUE(said.last().contains(
        QStringLiteral("Removed 2 temporary files of history.json (305000 bytes) left by writes that did not finish")))
        << said.last().toStdString();
    live.kill();
    live.waitForFinished(10000);
}

// A hand-edited date no clip can carry (±1e300 seconds, or past what a millisecond count keeps
// exactly) makes its record a bad one: the file is set aside as any damaged one is, and never
// saved back with another number in its place.
TEST_F(HistoryStoreTest, DatesNoClipCanCarryAreRefusedLikeABadRecord) {
    const QByteArray record = R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","content":{"text":{"plain":"hi"}},)"
                              R"("firstCopied":FIRST,"lastCopied":LAST,"pinned":false,"contentHash":"x"})";
    struct Case {
        const char* first;
        const char* last;
        bool kept;
    };
    for (const Case& c : std::vector<Case>{{"1e300", "2", false},
                                           {"1", "-1e300", false},
                                           {"9008000000000", "2", false},
                                           {"-9986000000000", "2", false},
                                           {"9006000000000", "2", true},
                                           {"787000000.125", "787000100", true}}) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.last);
        QDir(base()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(base()));
        const QByteArray file = "[" + QByteArray(record).replace("FIRST", c.first).replace("LAST", c.last) + "]";
        ASSERT_TRUE(AtomicFile::write(manifest(), file).isEmpty());
        auto store = make();
        const QString aside = QDir(base()).filePath(QStringLiteral("history.corrupt.json"));
        if (c.kept) {
            EXPECT_EQ(texts(store->items()), QStringList{QStringLiteral("hi")});
            EXPECT_FALSE(QFileInfo::exists(aside));
            EXPECT_EQ(JsonUtil::toReferenceSeconds(store->items().first().firstCopied), QByteArray(c.first).toDouble());
        } else {
            EXPECT_TRUE(store->items().isEmpty());
            EXPECT_EQ(AtomicFile::read(aside), file) << "the file was not set aside whole";
        }
        text(*store, QStringLiteral("a later copy"));
        store->flush();
        // The refused clip is never written back, with its date or another in its place.
        EXPECT_EQ(AtomicFile::read(manifest()).contains("\"plain\":\"hi\""), c.kept);
    }
}
