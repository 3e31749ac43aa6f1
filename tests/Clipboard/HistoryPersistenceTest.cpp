#include "Clipboard/HistoryStoreTestSupport.h"

#include "Base/AtomicFile.h"
#include "Base/JsonUtil.h"

#include <QFileInfo>

#include <algorithm>
#include <random>

#include <sys/stat.h>

namespace {
int mode(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 0777);
}
}  // namespace

TEST_F(HistoryStoreTest, TenChangesWithinTheDebounceMakeOneWrite) {
    auto s = make();
    for (int i = 0; i < 10; ++i) {
        text(*s, QStringLiteral("burst %1").arg(i));
        clock.advance(0.01);
    }
    clock.advance(0.2);  // 0.21 s after the last change: still waiting
    EXPECT_TRUE(s->persistence().hasPendingSave());
    EXPECT_FALSE(QFile::exists(manifest()));
    clock.advance(0.05);
    EXPECT_FALSE(s->persistence().hasPendingSave());
    s->flush();  // only waits for the queued write
    EXPECT_EQ(s->persistence().completedWrites(), 1);
    const auto saved = ClipItem::decodeList(AtomicFile::read(manifest()));
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, s->items());
    EXPECT_EQ(saved->size(), 10);
}

// Copies closer together than the save delay keep restarting it; the first unsaved one still
// reaches the disk within 2 s.
TEST_F(HistoryStoreTest, ABurstFasterThanTheDebounceIsSavedWithinTwoSecondsOfItsFirstChange) {
    auto s = make(1000);
    const QDateTime start = clock.now();
    std::optional<QDateTime> firstUnsaved;
    int copies = 0;
    int saves = 0;
    for (int step = 0; step < 60; ++step) {
        text(*s, QStringLiteral("burst %1").arg(step));
        ++copies;
        if (!firstUnsaved) firstUnsaved = clock.now();
        clock.advance(0.1);
        if (s->persistence().hasPendingSave()) {
            EXPECT_LT(firstUnsaved->msecsTo(clock.now()), 2000) << "copy " << step << " still unsaved";
            continue;
        }
        EXPECT_EQ(firstUnsaved->msecsTo(clock.now()), 2000) << "saved at step " << step;
        firstUnsaved.reset();
        ++saves;
        s->flush();  // nothing pending: only waits for the queued write
        const auto saved = ClipItem::decodeList(AtomicFile::read(manifest()));
        ASSERT_TRUE(saved) << "step " << step;
        EXPECT_EQ(saved->size(), copies) << "step " << step;
    }
    EXPECT_EQ(start.msecsTo(clock.now()), 6000);
    EXPECT_EQ(saves, 3);  // at 2, 4 and 6 s
    EXPECT_EQ(s->persistence().completedWrites(), 3);
}

TEST_F(HistoryStoreTest, FlushWritesAPendingChangeAndTheNextRunLoadsIt) {
    QList<ClipItem> before;
    {
        auto s = make();
        text(*s, QStringLiteral("older"), -60);
        const QUuid pinned = text(*s, QStringLiteral("pinned"), -120);
        s->togglePin(pinned);
        s->recordImage("png bytes", {3, 4}, std::nullopt, at(-30));
        EXPECT_TRUE(s->persistence().hasPendingSave());
        s->flush();  // quit right after the change
        EXPECT_EQ(s->persistence().completedWrites(), 1);
        before = s->items();
    }
    auto again = make();
    EXPECT_EQ(again->items(), before);
    EXPECT_EQ(texts(again->items()), (QStringList{"pinned", "<image>", "older"}));
    EXPECT_FALSE(again->persistence().hasPendingSave());  // nothing to change: no save at start
}

TEST_F(HistoryStoreTest, LoadFillsMissingKindsAndAppliesCapsThenSaves) {
    QDir().mkpath(base());
    const QString record =
        R"({"id":"%1","content":{"text":{"plain":"https://example.com"}},"firstCopied":%2,"lastCopied":%2,"pinned":false,"contentHash":"h%1"})";
    const double now = JsonUtil::toReferenceSeconds(clock.now());
    QString file = QStringLiteral("[") + record.arg(JsonUtil::uuidString(QUuid::createUuid())).arg(now - 10, 0, 'f', 3) +
                   QStringLiteral(",") + record.arg(JsonUtil::uuidString(QUuid::createUuid())).arg(now - 5, 0, 'f', 3) +
                   QStringLiteral("]");
    ASSERT_TRUE(AtomicFile::write(manifest(), file.toUtf8()).isEmpty());
    auto s = make(1);
    ASSERT_EQ(s->items().size(), 1);
    EXPECT_EQ(s->items()[0].kind, ClipKind::url);
    EXPECT_EQ(s->items()[0].lastCopied, JsonUtil::fromReferenceSeconds(now - 5));
    EXPECT_TRUE(s->persistence().hasPendingSave());
}

TEST_F(HistoryStoreTest, UndecodableFileIsCopiedAsideAndTheStoreStartsEmpty) {
    QDir().mkpath(base());
    const QByteArray garbage("[{\"id\": oops \x01\xff");
    ASSERT_TRUE(AtomicFile::write(manifest(), garbage).isEmpty());
    auto s = make();
    EXPECT_TRUE(s->items().isEmpty());
    EXPECT_TRUE(s->persistence().savesAllowed());
    EXPECT_EQ(AtomicFile::read(QDir(base()).filePath("history.corrupt.json")), garbage);
    EXPECT_EQ(AtomicFile::read(manifest()), garbage);  // stays until the next save
    text(*s, QStringLiteral("first after the damage"));
    s->flush();
    const auto saved = ClipItem::decodeList(AtomicFile::read(manifest()));
    ASSERT_TRUE(saved);
    EXPECT_EQ(texts(*saved), QStringList{"first after the damage"});
}

TEST_F(HistoryStoreTest, UndecodableFileThatCannotBeCopiedIsNeverOverwritten) {
    QDir().mkpath(base());
    const QByteArray garbage("not json at all");
    ASSERT_TRUE(AtomicFile::write(manifest(), garbage).isEmpty());
    QDir().mkpath(QDir(base()).filePath("history.corrupt.json"));  // a folder in the way: the copy fails
    auto s = make();
    EXPECT_FALSE(s->persistence().savesAllowed());
    text(*s, QStringLiteral("kept in memory"));
    s->flush();
    EXPECT_EQ(s->items().size(), 1);
    EXPECT_EQ(AtomicFile::read(manifest()), garbage);
}

// A history.json that is there but cannot be opened (here a FIFO, which the store must not
// wait on) counts as damaged with no copy kept: this session never saves over it.
TEST_F(HistoryStoreTest, UnopenableFileIsNeverSavedOver) {
    QDir().mkpath(base());
    ASSERT_EQ(::mkfifo(QFile::encodeName(manifest()).constData(), 0600), 0);
    auto s = make();
    EXPECT_FALSE(s->persistence().savesAllowed());
    text(*s, QStringLiteral("the next copy"));
    s->flush();
    EXPECT_EQ(s->items().size(), 1);
    const QFileInfo after(manifest());
    EXPECT_FALSE(after.isFile());
    EXPECT_TRUE(after.exists());
}

// A second damaged file is kept beside the first copy, never over it.
TEST_F(HistoryStoreTest, ASecondDamagedFileGetsACopyOfItsOwn) {
    QDir().mkpath(base());
    const QByteArray first("first damage"), second("second damage");
    ASSERT_TRUE(AtomicFile::write(manifest(), first).isEmpty());
    make().reset();
    ASSERT_TRUE(AtomicFile::write(manifest(), second).isEmpty());
    auto s = make();
    EXPECT_TRUE(s->persistence().savesAllowed());
    EXPECT_EQ(AtomicFile::read(QDir(base()).filePath("history.corrupt.json")), first);
    const QStringList copies = QDir(base()).entryList({QStringLiteral("history.corrupt-*.json")}, QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(AtomicFile::read(QDir(base()).filePath(copies.first())), second);
}

TEST_F(HistoryStoreTest, SideFilesLiveExactlyAsLongAsTheirClips) {
    EXPECT_FALSE(QDir(base()).exists());  // nothing is created before the first write
    auto s = make(2);
    const QUuid plain = text(*s, QStringLiteral("plain"), -10);
    EXPECT_FALSE(QDir(base()).exists());
    s->flush();
    EXPECT_TRUE(QFile::exists(manifest()));
    EXPECT_FALSE(QDir(clips()).exists());

    const auto image = s->recordImage("image bytes", {2, 2}, std::nullopt, at(-5));
    const QUuid rich = text(*s, QStringLiteral("rich words here"), -1, ClipboardHistoryStore::RichFlavors{{"public.rtf", "{\\rtf1}"}});
    const QString png = JsonUtil::uuidString(*image) + ".png";
    const QString richName = JsonUtil::uuidString(rich) + ".rich";
    EXPECT_FALSE(find(*s, plain));  // the cap of two took the oldest
    QStringList expected{png, richName};
    expected.sort();
    EXPECT_EQ(QDir(clips()).entryList(QDir::Files, QDir::Name), expected);

    // Modes: folders owner-only, files owner-only.
    s->flush();
    EXPECT_EQ(mode(base()), 0700);
    EXPECT_EQ(mode(clips()), 0700);
    EXPECT_EQ(mode(manifest()), 0600);
    EXPECT_EQ(mode(clips(png)), 0600);
    EXPECT_EQ(mode(clips(richName)), 0600);

    // A PNG deleted by hand: the clip still loads, its image is simply missing.
    QFile::remove(clips(png));
    s.reset();
    auto again = make(2);
    ASSERT_EQ(again->items().size(), 2);
    EXPECT_FALSE(QFile::exists(*again->imageURL(*find(*again, *image))));
    again->remove(rich);
    EXPECT_TRUE(QDir(clips()).entryList(QDir::Files).isEmpty());
}

TEST_F(HistoryStoreTest, SideFileNamesFromTheFileNeverLeaveTheClipsFolder) {
    QDir().mkpath(clips());
    const QString outside = QDir(base()).filePath("precious.txt");
    ASSERT_TRUE(AtomicFile::write(outside, "keep me").isEmpty());
    const QString record =
        R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","content":{"image":{"filename":"../precious.txt","pixelSize":[1,1]}},"firstCopied":1,"lastCopied":1,"pinned":false,"contentHash":"h","kind":"image"}])";
    ASSERT_TRUE(AtomicFile::write(manifest(), record.toUtf8()).isEmpty());
    auto s = make();
    ASSERT_EQ(s->items().size(), 1);
    s->clear(false);
    EXPECT_TRUE(QFile::exists(outside));
}

TEST_F(HistoryStoreTest, StartUpDeletesClipFilesNoClipNamesOnlyAfterACleanLoad) {
    struct Case {
        const char* name;
        const char* manifest;  // nullptr: the list the first run wrote
        bool orphansGo;
    };
    const QList<Case> cases = {
        {"the list read whole", nullptr, true},
        {"an undecodable list", "{not json", false},
        {"no list at all", "", false},
    };
    for (const Case& c : cases) {
        QDir(base()).removeRecursively();
        QUuid image;
        QUuid rich;
        {
            auto s = make();
            image = *s->recordImage("png-bytes", {1, 1}, std::nullopt, at(-2));
            rich = text(*s, QStringLiteral("styled"), -1, ClipboardHistoryStore::RichFlavors{{"public.html", "<b>x</b>"}});
            s->flush();
        }
        const QString imageFile = JsonUtil::uuidString(image) + QStringLiteral(".png");
        const QString richFile = JsonUtil::uuidString(rich) + QStringLiteral(".rich");
        ASSERT_TRUE(QFile::exists(clips(imageFile))) << c.name;
        ASSERT_TRUE(QFile::exists(clips(richFile))) << c.name;
        // Left behind by a crash between a clip's removal and its file's.
        for (const char* orphan : {"0A1B2C3D-0000-0000-0000-000000000000.png", "leftover.rich", ".hidden"}) {
            QFile f(clips(QString::fromLatin1(orphan)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << c.name;
            f.write("x");
        }
        if (c.manifest) {
            QFile::remove(manifest());
            if (*c.manifest) ASSERT_TRUE(AtomicFile::write(manifest(), c.manifest).isEmpty()) << c.name;
        }

        auto reopened = make();
        const QStringList left = QDir(clips()).entryList(QDir::Files | QDir::Hidden);
        if (c.orphansGo) {
            EXPECT_EQ(QSet<QString>(left.begin(), left.end()), (QSet<QString>{imageFile, richFile})) << c.name;
        } else {
            EXPECT_EQ(left.size(), 5) << c.name << ": " << left.join(", ").toStdString();
        }
        reopened->flush();
    }
}

// Saves write each unchanged clip's kept JSON; the file must still be byte for byte what
// encoding the whole list gives, after every kind of change and after a restart.
TEST_F(HistoryStoreTest, EverySaveWritesWhatEncodingTheWholeListGives) {
    const ClipboardHistoryStore::RichFlavors rich{{"public.rtf", "{\\rtf1 styled}"}, {"public.html", "<b>styled</b>"}};
    QUuid first, second, styled, generated;
    std::optional<QUuid> image;
    auto s = make(6);
    auto fileIsWhole = [&](const char* step) {
        s->flush();
        EXPECT_EQ(AtomicFile::read(manifest()), ClipItem::encodeList(s->items())) << step;
    };
    struct Step {
        const char* name;
        std::function<void()> change;
    };
    const QList<Step> steps = {
        {"first copies",
         [&] {
             first = text(*s, QStringLiteral("first \"quoted\"\ttab\nline é 東京 😀"), -50);
             second = text(*s, QStringLiteral("second"), -40);
             styled = text(*s, QStringLiteral("styled words"), -30, rich);
             image = s->recordImage("png bytes", {640.5, 480}, std::nullopt, at(-20));
             generated = text(*s, QStringLiteral("to be rewritten"), -10);
         }},
        {"a pin", [&] { s->togglePin(second); }},
        {"a label", [&] { s->setLabel(QStringLiteral("  my label "), first); }},
        {"a shortcut moved from one clip to another",
         [&] {
             s->setShortcut(QStringLiteral("k"), first);
             s->setShortcut(QStringLiteral("K"), styled);
         }},
        {"recognised text", [&] { s->setOCRText(QStringLiteral("words in the image"), *image); }},
        {"a repeated copy moves a clip up", [&] { text(*s, QStringLiteral("  second\n"), 5); }},
        {"a pasted clip moves up", [&] { s->markUsed(first); }},
        {"the same image again", [&] { s->recordImage("png bytes", {640.5, 480}, std::nullopt, at(10)); }},
        {"a result rewrites a clip", [&] { s->updateGenerated(generated, QStringLiteral("rewritten"), "Fix", at(11)); }},
        {"the styled copy again without flavors", [&] { text(*s, QStringLiteral("styled words"), 12); }},
        {"a removal", [&] { s->remove(first); }},
        {"the cap drops the oldest",
         [&] {
             for (int i = 0; i < 6; ++i) text(*s, QStringLiteral("filler %1").arg(i), 20 + i);
         }},
        {"unpinning", [&] { s->togglePin(second); }},
        {"clearing all but pinned", [&] { s->clear(true); }},
        {"a copy after the clear", [&] { text(*s, QStringLiteral("after the clear"), 40); }},
    };
    for (const Step& step : steps) {
        step.change();
        fileIsWhole(step.name);
    }

    // After a restart the kept records come from the file read; the next save must not differ.
    s->togglePin(*image);
    s->flush();
    const QList<ClipItem> before = s->items();
    s.reset();
    s = make(6);
    ASSERT_EQ(s->items(), before);
    text(*s, QStringLiteral("first copy after the restart"), 50);
    fileIsWhole("first copy after a restart");
    s->setLabel(QStringLiteral("pinned image"), *image);
    fileIsWhole("a label after a restart");
}

// A file far over the cap, its records in no order: the newest unpinned clips and every pinned
// one stay, the rest go with their side files, and the first save writes just what stayed.
TEST_F(HistoryStoreTest, AFileFarOverTheCapKeepsTheNewestClips) {
    QDir().mkpath(clips());
    QList<ClipItem> written;
    for (int i = 0; i < 3000; ++i) {
        ClipItem clip;
        clip.id = QUuid::createUuid();
        clip.firstCopied = clip.lastCopied = at(-3000 + i);
        clip.pinned = i % 500 == 0;
        clip.kind = i % 3 == 0 ? ClipKind::image : ClipKind::plainText;
        clip.contentHash = QStringLiteral("h%1").arg(i);
        if (clip.kind == ClipKind::image) {
            const QString png = JsonUtil::uuidString(clip.id) + QStringLiteral(".png");
            clip.content = ClipItem::Content::image(png, {1, 1});
            ASSERT_TRUE(AtomicFile::write(clips(png), "png").isEmpty());
        } else {
            clip.content = ClipItem::Content::text(QStringLiteral("clip %1").arg(i));
        }
        written.append(clip);
    }
    QList<ClipItem> shuffled = written;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
    ASSERT_TRUE(AtomicFile::write(manifest(), ClipItem::encodeList(shuffled)).isEmpty());

    auto s = make(50);
    QList<ClipItem> expected;
    for (const ClipItem& clip : written)
        if (clip.pinned) expected.append(clip);
    int unpinned = 0;
    for (auto it = written.crbegin(); it != written.crend() && unpinned < 50; ++it)
        if (!it->pinned) {
            expected.append(*it);
            ++unpinned;
        }
    ClipboardHistoryStore::sortItems(expected);
    ASSERT_EQ(s->items(), expected);
    EXPECT_EQ(s->items()[6].lastCopied, at(-1)) << "the newest unpinned clip comes right after the six pinned";
    int images = 0;
    for (const ClipItem& clip : expected) images += clip.content.isImage();
    EXPECT_EQ(QDir(clips()).entryList(QDir::Files).size(), images);
    EXPECT_TRUE(s->persistence().hasPendingSave());
    s->flush();
    EXPECT_EQ(AtomicFile::read(manifest()), ClipItem::encodeList(expected));
}
