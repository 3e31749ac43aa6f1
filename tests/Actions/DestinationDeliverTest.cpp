#include "Actions/Destination.h"
#include "Platform/LinuxAppleScriptRunner.h"
#include "Platform/LinuxShortcutRunner.h"

#include "support/EventLoopUtil.h"
#include "support/FakeShortcutRunner.h"
#include "support/FakeWorkspace.h"
#include "support/LocalHttpsServer.h"
#include "support/ManualClock.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <coroutine>
#include <ostream>
#include <thread>

#include <fcntl.h>
#include <stdio.h>

#include <sys/stat.h>
#include <unistd.h>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

QCoro::Task<> into(QCoro::Task<std::optional<QString>> task, std::optional<QString>* out, bool* done) {
    *out = co_await task;
    *done = true;
}

class DeliverTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.clock = &clock;
        env.complete = [this](QString, QString, CancellationToken) -> QCoro::Task<std::optional<QString>> {
            ++modelCalls;
            co_return modelReply;
        };
    }

    std::optional<QString> deliver(const QString& destination, const QString& text,
                                   std::optional<Destination::FileNaming> naming = std::nullopt) {
        const auto parsed = Destination::parse(destination);
        if (!parsed) return QStringLiteral("<unparsed>");
        return testing_support::waitFor(parsed->deliver(desktop(), text, naming, env));
    }

    QString path(const QString& relative) const { return QDir(home.path()).filePath(relative); }
    QByteArray read(const QString& relative) const {
        QFile f(path(relative));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    void write(const QString& relative, const QByteArray& bytes) const {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile f(path(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir home;
    ManualClock clock;
    FakeWorkspace workspace;
    LinuxAppleScriptRunner scripts;
    LinuxShortcutRunner linuxShortcuts;
    ShortcutRunner* shortcuts = &linuxShortcuts;
    QNetworkAccessManager network;
    NewFile::LinkCall hardLink = NewFile::hardLink;
    Destination::Desktop desktop() { return {workspace, scripts, *shortcuts, network, home.path(), hardLink}; }
    Destination::Environment env;
    std::optional<QString> modelReply;
    int modelCalls = 0;
    FakeWorkspace& fake() { return workspace; }
};

Destination::FileNaming fixedName(const QString& title = QStringLiteral("Clip"), std::optional<QString> format = std::nullopt) {
    return Destination::FileNaming{title, format, true};
}

}  // namespace

TEST_F(DeliverTest, BrowserOpensOnlyASingleWebLink) {
    EXPECT_EQ(deliver("browser", QStringLiteral("  https://example.com/a?b=1 \n")), std::nullopt);
    EXPECT_EQ(deliver("browser", QStringLiteral("HTTPS://EXAMPLE.COM")), std::nullopt);
    ASSERT_EQ(fake().opened.size(), 2);
    EXPECT_EQ(fake().opened[0].first, QUrl(QStringLiteral("https://example.com/a?b=1")));
    EXPECT_EQ(fake().opened[0].second, QString());

    for (const char* text : {"see https://example.com", "https://a.com\nhttps://b.com", "ftp://example.com",
                             "https://", "just words"})
        EXPECT_EQ(deliver("browser", QString::fromUtf8(text)), QStringLiteral("the result isn't a single web link")) << text;
    EXPECT_EQ(fake().opened.size(), 2);

    // The opener's answer counts: a link that nothing opens is no delivery.
    fake().openFailure = QStringLiteral("No program on this computer opens “https://example.com”.");
    EXPECT_EQ(deliver("browser", QStringLiteral("https://example.com")),
              QStringLiteral("no browser on this computer opened the link: no program on this computer opens “https://example.com”"));
}

TEST_F(DeliverTest, ParticularBrowsersAndAppsMustBeInstalledEntries) {
    fake().installed.insert(QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox"));
    fake().installed.insert(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"));
    // Ids that are not plain application ids are never looked up, even if something answers to them.
    fake().installed.insert(QStringLiteral("../../bin/sh"), QStringLiteral("Shell"));
    fake().installed.insert(QStringLiteral("a b;rm"), QStringLiteral("Shell"));

    EXPECT_EQ(deliver("browser:org.mozilla.firefox", QStringLiteral("https://example.com")), std::nullopt);
    EXPECT_EQ(fake().opened.last().second, QStringLiteral("org.mozilla.firefox"));
    for (const char* d : {"browser:org.gone.Browser", "browser:", "browser:../../bin/sh"})
        EXPECT_EQ(deliver(d, QStringLiteral("https://example.com")), QStringLiteral("that browser doesn't seem to be installed anymore")) << d;

    EXPECT_EQ(deliver("app:org.gnome.TextEditor", QStringLiteral("anything")), std::nullopt);
    EXPECT_EQ(fake().launched, QStringList{QStringLiteral("org.gnome.TextEditor")});
    for (const char* d : {"app:org.gone.App", "app:", "app:../../bin/sh", "app:a b;rm"})
        EXPECT_EQ(deliver(d, QStringLiteral("x")), QStringLiteral("that app doesn't seem to be installed anymore")) << d;
    EXPECT_EQ(fake().launched.size(), 1);
    EXPECT_EQ(fake().opened.size(), 1);
}

TEST_F(DeliverTest, MusicAndMapsSearches) {
    EXPECT_EQ(deliver("music", QString()), std::nullopt);
    EXPECT_EQ(fake().opened.last().first.toString(), QStringLiteral("https://music.apple.com/search?term="));
    EXPECT_EQ(deliver("maps", QStringLiteral(" Café 1 & 2\n")), std::nullopt);
    EXPECT_EQ(fake().opened.last().first.toString(QUrl::FullyEncoded), QStringLiteral("https://maps.apple.com/?q=Caf%C3%A9%201%20%26%202"));
    EXPECT_EQ(deliver("maps", QStringLiteral("  \n ")), QStringLiteral("there was nothing to look up in Maps"));

    fake().openFailure = QStringLiteral("No program on this computer opens it.");
    EXPECT_EQ(deliver("music", QStringLiteral("Blue")),
              QStringLiteral("no browser on this computer opened the Music search: no program on this computer opens it"));
    EXPECT_EQ(deliver("maps", QStringLiteral("Berlin")),
              QStringLiteral("no browser on this computer opened the Maps search: no program on this computer opens it"));
}

TEST_F(DeliverTest, NoteAppsGetTheWholeTextThroughTheirLinks) {
    EXPECT_EQ(deliver("noteapp:obsidian", QStringLiteral("x")), QStringLiteral("Obsidian doesn't seem to be installed"));
    fake().installed.insert(QStringLiteral("net.shinyfrog.bear"), QStringLiteral("Bear"));
    EXPECT_EQ(deliver("noteapp:bear", QStringLiteral(" a & b\nc ")), std::nullopt);
    EXPECT_EQ(fake().opened.last().first.toString(QUrl::FullyEncoded),
              QStringLiteral("bear://x-callback-url/create?text=%20a%20%26%20b%0Ac%20"));
    fake().openFailure = QStringLiteral("No program opens bear links.");
    EXPECT_EQ(deliver("noteapp:bear", QStringLiteral("x")), QStringLiteral("nothing on this computer opens Bear links"));
}

TEST_F(DeliverTest, ShortcutsRunThroughTheirLayer) {
    EXPECT_EQ(deliver("shortcut:Daily Log", QStringLiteral("x")), LinuxShortcutRunner::unavailableSentence());
    FakeShortcutRunner runner;
    shortcuts = &runner;
    EXPECT_EQ(deliver("shortcut:Daily Log", QStringLiteral("the text")), std::nullopt);
    ASSERT_EQ(runner.runs.size(), 1);
    EXPECT_EQ(runner.runs[0], qMakePair(QStringLiteral("Daily Log"), QStringLiteral("the text")));
    runner.failure = QStringLiteral("Not found");
    EXPECT_EQ(deliver("shortcut:Gone", QStringLiteral("x")), QStringLiteral("Not found"));
}

TEST_F(DeliverTest, NewFilesTakeTheNextFreeName) {
    const QString text = QStringLiteral("# Plan\nbody \"as is\"\n");
    // A folder of the first name counts as taken too.
    QDir().mkpath(path(QStringLiteral("QuilloryTest/Other.md")));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(deliver("file:~/QuilloryTest", text, fixedName()), std::nullopt);
    for (const char* name : {"QuilloryTest/Plan.md", "QuilloryTest/Plan 2.md", "QuilloryTest/Plan 3.md"})
        EXPECT_EQ(read(QString::fromLatin1(name)), text.toUtf8()) << name;
    EXPECT_EQ(deliver("file:~/QuilloryTest", QStringLiteral("Other"), fixedName(QStringLiteral("x"), QStringLiteral("md"))), std::nullopt);
    EXPECT_EQ(read(QStringLiteral("QuilloryTest/Other 2.md")), "Other");
    EXPECT_EQ(modelCalls, 0);
    EXPECT_EQ(QDir(path(QStringLiteral("QuilloryTest"))).entryList(QDir::Files | QDir::Hidden).size(), 4);  // no temporary left
}

TEST_F(DeliverTest, NewFilesAreNamedByTheModelUnlessTheActionSaysOtherwise) {
    modelReply = QStringLiteral("Sure!\n{\"filename\": \"../Weekly Notes.md\", \"extension\": \"markdown\"}");
    EXPECT_EQ(deliver("file:~/Out", QStringLiteral("text")), std::nullopt);
    EXPECT_EQ(read(QStringLiteral("Out/Weekly Notes.md")), "text");
    EXPECT_EQ(modelCalls, 1);

    // Without hints and without a model answer: the title hint "Clip" and the detected format.
    modelReply.reset();
    EXPECT_EQ(deliver("file:~/Out", QStringLiteral("  \n")), std::nullopt);
    EXPECT_EQ(read(QStringLiteral("Out/Clip.txt")), "  \n");
    EXPECT_EQ(deliver("file:~/Out", QStringLiteral("[1, 2]"), Destination::FileNaming{QStringLiteral("Data"), std::nullopt, false}),
              std::nullopt);
    EXPECT_EQ(read(QStringLiteral("Out/[1, 2].json")), "[1, 2]");
    EXPECT_EQ(modelCalls, 3);
}

// A model that never answers the naming question does not hold the file back: after the
// deadline the name comes from the text.
TEST_F(DeliverTest, FileNamingHasADeadline) {
    struct Never {
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<>) const noexcept {}
        void await_resume() const noexcept {}
    };
    env.complete = [this](QString, QString, CancellationToken) -> QCoro::Task<std::optional<QString>> {
        ++modelCalls;
        co_await Never{};
        co_return std::nullopt;
    };
    std::optional<QString> result;
    bool done = false;
    const auto destination = *Destination::parse(QStringLiteral("file:~/Slow"));
    auto task = into(destination.deliver(desktop(), QStringLiteral("# Minutes\nbody"), std::nullopt, env), &result, &done);
    ASSERT_TRUE(QTest::qWaitFor([&] { return modelCalls == 1; }, 5000));
    clock.advance(FileNamer::kModelDeadlineSeconds - 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(done);
    clock.advance(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(read(QStringLiteral("Slow/Minutes.md")), "# Minutes\nbody");
}

TEST_F(DeliverTest, ConcurrentNewFilesNeverReplaceEachOther) {
    std::optional<QString> r1, r2;
    bool d1 = false, d2 = false;
    const auto destination = *Destination::parse(QStringLiteral("file:~/Race"));
    auto a = into(destination.deliver(desktop(), QStringLiteral("# Same\nfirst"), fixedName(), env), &r1, &d1);
    auto b = into(destination.deliver(desktop(), QStringLiteral("# Same\nsecond"), fixedName(), env), &r2, &d2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return d1 && d2; }, 10000));
    EXPECT_EQ(r1, std::nullopt);
    EXPECT_EQ(r2, std::nullopt);
    QList<QByteArray> contents{read(QStringLiteral("Race/Same.md")), read(QStringLiteral("Race/Same 2.md"))};
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (QList<QByteArray>{"# Same\nfirst", "# Same\nsecond"}));
}

// The folder is checked before the model names the file and written after: a link put in its
// place meanwhile leads nowhere, since the file is made inside the folder that was checked.
TEST_F(DeliverTest, AFolderSwappedForALinkWhileTheModelNamesTheFileIsNotFollowed) {
    // The engine's answer waits until the test lets it go; the awaiter is copied when awaited,
    // so it keeps the waiting coroutine in the shared gate.
    struct Gate {
        std::coroutine_handle<> waiter;
    };
    struct Held {
        Gate* gate;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) const noexcept { gate->waiter = h; }
        void await_resume() const noexcept {}
    };
    auto held = std::make_shared<Gate>();
    bool asked = false;
    env.complete = [&, held](QString, QString, CancellationToken) -> QCoro::Task<std::optional<QString>> {
        asked = true;
        co_await Held{held.get()};
        co_return QStringLiteral("{\"filename\": \"Swapped\", \"extension\": \"md\"}");
    };
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    QDir().mkpath(path(QStringLiteral("Notes")));
    std::optional<QString> result;
    bool done = false;
    const auto destination = *Destination::parse(QStringLiteral("file:~/Notes"));
    auto task = into(destination.deliver(desktop(), QStringLiteral("the result"), std::nullopt, env), &result, &done);
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked && held->waiter; }, 5000));

    // While the engine holds its answer, the folder is moved aside and a link to elsewhere takes its name.
    ASSERT_TRUE(QDir(home.path()).rename(QStringLiteral("Notes"), QStringLiteral("Notes.moved")));
    ASSERT_TRUE(QFile::link(outside.path(), path(QStringLiteral("Notes"))));
    held->waiter.resume();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));

    EXPECT_EQ(result, std::nullopt);
    EXPECT_TRUE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
        << "nothing is written outside the home folder";
    EXPECT_EQ(read(QStringLiteral("Notes.moved/Swapped.md")), "the result");
}

TEST_F(DeliverTest, FoldersAreCreatedOnlyInsideTheHomeFolder) {
    EXPECT_EQ(deliver("file:~/a/b/c", QStringLiteral("x"), fixedName()), std::nullopt);
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("a/b/c/x.txt"))));

    QTemporaryDir outside;
    const QString missing = outside.path() + QStringLiteral("/made/here");
    EXPECT_EQ(deliver(QStringLiteral("file:") + missing, QStringLiteral("x"), fixedName()),
              QStringLiteral("couldn't create the folder “here” — only folders inside your home folder are created"));
    EXPECT_FALSE(QFileInfo::exists(outside.path() + QStringLiteral("/made")));
    // "~/../" leaves the home folder too, and so does a link inside it that points out.
    EXPECT_EQ(deliver("file:~/../escaped", QStringLiteral("x"), fixedName()),
              QStringLiteral("couldn't create the folder “escaped” — only folders inside your home folder are created"));
    ASSERT_TRUE(QFile::link(outside.path(), path(QStringLiteral("out"))));
    EXPECT_EQ(deliver("file:~/out/new", QStringLiteral("x"), fixedName()),
              QStringLiteral("couldn't create the folder “new” — only folders inside your home folder are created"));
    EXPECT_TRUE(QDir(outside.path()).isEmpty());

    // An existing folder outside it is refused as well: destinations can come from shared actions.
    EXPECT_EQ(deliver(QStringLiteral("file:") + outside.path(), QStringLiteral("x"), fixedName()),
              QStringLiteral("only folders inside your home folder can receive files"));
    EXPECT_TRUE(QDir(outside.path()).isEmpty());

    write(QStringLiteral("plain"), "a file");
    EXPECT_EQ(deliver("file:~/plain", QStringLiteral("x"), fixedName()), QStringLiteral("couldn't create the folder “plain”"));
}

// New files go only where appends may: inside home, through no hidden folder or link, to a full path.
TEST_F(DeliverTest, NewFilesFollowTheAppendRules) {
    QTemporaryDir outside;
    QDir().mkpath(path(QStringLiteral("real")));
    QDir().mkpath(path(QStringLiteral(".config/autostart")));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("real")), path(QStringLiteral("linked"))));
    struct Case { QString destination; std::optional<QString> reason; QString written; };
    const QList<Case> cases = {
        {QStringLiteral("file:~/.config/autostart"), QStringLiteral("hidden folders can't receive files"), {}},
        {QStringLiteral("file:~/.new/inside"), QStringLiteral("hidden folders can't receive files"), {}},
        {QStringLiteral("file:~/linked"), QStringLiteral("“linked” is reached through a symbolic link, which saving doesn't follow"), {}},
        {QStringLiteral("file:relative/folder"), QStringLiteral("the folder must be a full path, starting with / or ~"), {}},
        {QStringLiteral("file-append:notes.md"), QStringLiteral("the file must be a full path, starting with / or ~"), {}},
        {QStringLiteral("file:") + outside.path(), QStringLiteral("only folders inside your home folder can receive files"), {}},
        {QStringLiteral("file:~"), std::nullopt, QStringLiteral("x.txt")},
        {QStringLiteral("file:") + path(QStringLiteral("real")), std::nullopt, QStringLiteral("real/x.txt")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(deliver(c.destination, QStringLiteral("x"), fixedName()), c.reason) << c.destination.toStdString();
        if (!c.written.isEmpty()) EXPECT_EQ(read(c.written), "x") << c.destination.toStdString();
    }
    EXPECT_TRUE(QDir(path(QStringLiteral(".config/autostart"))).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral(".new"))));
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("relative"))));
    EXPECT_EQ(QDir(path(QStringLiteral("real"))).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("x.txt")});
    EXPECT_TRUE(QDir(outside.path()).isEmpty());
}

// Where the file system has no hard links (vfat, exFAT: USB sticks), new files are still written
// under the next free name, never over another, with the user's umask.
TEST_F(DeliverTest, NewFilesWithoutHardLinksAreCreatedExclusively) {
    int linkCalls = 0;
    hardLink = [&](int, const char*, const char*) {
        ++linkCalls;
        errno = EPERM;
        return -1;
    };
    const mode_t before = ::umask(027);
    write(QStringLiteral("Stick/Plan.md"), "the user's own");
    for (int i = 0; i < 2; ++i) EXPECT_EQ(deliver("file:~/Stick", QStringLiteral("# Plan\nnew"), fixedName()), std::nullopt);
    ::umask(before);
    EXPECT_GE(linkCalls, 2);
    EXPECT_EQ(read(QStringLiteral("Stick/Plan.md")), "the user's own");
    EXPECT_EQ(read(QStringLiteral("Stick/Plan 2.md")), "# Plan\nnew");
    EXPECT_EQ(read(QStringLiteral("Stick/Plan 3.md")), "# Plan\nnew");
    EXPECT_EQ(QDir(path(QStringLiteral("Stick"))).entryList(QDir::Files | QDir::Hidden).size(), 3);  // no temporary left
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path(QStringLiteral("Stick/Plan 2.md"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(DeliverTest, AppendKeepsTheFileAndAddsTheResult) {
    struct Case { std::optional<QByteArray> before; QString text; QByteArray after; };
    const QList<Case> cases = {
        {QByteArray("hello\n\n"), QStringLiteral("world"), "hello\n\nworld\n"},
        {std::nullopt, QStringLiteral("  world \n"), "world\n"},
        {QByteArray(""), QStringLiteral("world"), "world\n"},
        {QByteArray("\r\n\n"), QStringLiteral("world"), "world\n"},
        // The user's own spacing stays: only the closing line breaks give way to the separator.
        {QByteArray("  indented  \ttrail  \r\n"), QStringLiteral("new"), "  indented  \ttrail  \n\nnew\n"},
        {QByteArray("Grüße"), QStringLiteral("ünï"), QByteArray("Grüße\n\nünï\n")},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString name = QStringLiteral("notes/log%1.md").arg(++n);
        if (c.before) write(name, *c.before);
        EXPECT_EQ(deliver(QStringLiteral("file-append:~/") + name, c.text), std::nullopt) << n;
        EXPECT_EQ(read(name), c.after) << n;
    }
}

TEST_F(DeliverTest, AppendKeepsTheFileMode) {
    write(QStringLiteral("shared.txt"), "a");
    ASSERT_EQ(::chmod(QFile::encodeName(path(QStringLiteral("shared.txt"))).constData(), 0640), 0);
    EXPECT_EQ(deliver("file-append:~/shared.txt", QStringLiteral("b")), std::nullopt);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path(QStringLiteral("shared.txt"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(read(QStringLiteral("shared.txt")), "a\n\nb\n");
}

// Appending adds bytes to the file itself: its hard links see the result, its mode and owner
// stay, and a file the user made read-only is refused even for a process that could write it.
TEST_F(DeliverTest, AppendWritesInPlace) {
    write(QStringLiteral("log.md"), "first\n");
    const QByteArray file = QFile::encodeName(path(QStringLiteral("log.md")));
    const QByteArray other = QFile::encodeName(path(QStringLiteral("other-name.md")));
    ASSERT_EQ(::link(file.constData(), other.constData()), 0);
    ASSERT_EQ(::chmod(file.constData(), 0604), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(file.constData(), 4321, 4321), 0);
    }
    struct stat before {};
    ASSERT_EQ(::stat(file.constData(), &before), 0);

    EXPECT_EQ(deliver("file-append:~/log.md", QStringLiteral("second")), std::nullopt);
    EXPECT_EQ(read(QStringLiteral("other-name.md")), "first\n\nsecond\n");
    struct stat after {};
    ASSERT_EQ(::stat(file.constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(after.st_mode & 07777, 0604u);
    if (root) {
        EXPECT_EQ(after.st_uid, 4321u);
    }

    ASSERT_EQ(::chmod(file.constData(), 0444), 0);
    EXPECT_EQ(deliver("file-append:~/log.md", QStringLiteral("third")), QStringLiteral("“log.md” is read-only — nothing was appended"));
    EXPECT_EQ(read(QStringLiteral("log.md")), "first\n\nsecond\n");
}

TEST_F(DeliverTest, AppendRefusesWhatItMustNotTouch) {
    QTemporaryDir outside;
    write(QStringLiteral("real.md"), "mine");
    write(QStringLiteral("binary.md"), QByteArray("\xff\xfe\x00zz", 5));
    QDir().mkpath(path(QStringLiteral("folder.md")));
    QDir().mkpath(path(QStringLiteral("dir")));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("real.md")), path(QStringLiteral("linked.md"))));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("dir")), path(QStringLiteral("via"))));

    const QString outsideHome = QStringLiteral("only files inside your home folder can be appended to");
    const QString hidden = QStringLiteral("hidden files and files in hidden folders can't be appended to");
    const QString format = QStringLiteral("only .md, .txt, .json, .csv and .html files can be appended to");
    struct Case { QString destination; QString reason; };
    const QList<Case> cases = {
        {QStringLiteral("file-append:") + outside.path() + QStringLiteral("/x.md"), outsideHome},
        {QStringLiteral("file-append:~/../x.md"), outsideHome},
        {QStringLiteral("file-append:~"), outsideHome},
        {QStringLiteral("file-append:~/.bashrc.txt"), hidden},
        {QStringLiteral("file-append:~/.config/autostart/x.md"), hidden},
        {QStringLiteral("file-append:~/ok/.hidden/x.md"), hidden},
        {QStringLiteral("file-append:~/.profile"), hidden},
        {QStringLiteral("file-append:~/script.sh"), format},
        {QStringLiteral("file-append:~/noext"), format},
        {QStringLiteral("file-append:~/linked.md"), QStringLiteral("“linked.md” is reached through a symbolic link, which appending doesn't follow")},
        {QStringLiteral("file-append:~/via/x.md"), QStringLiteral("“x.md” is reached through a symbolic link, which appending doesn't follow")},
        {QStringLiteral("file-append:~/folder.md"), QStringLiteral("“folder.md” isn't a regular file")},
        {QStringLiteral("file-append:~/binary.md"), QStringLiteral("the file isn't UTF-8 text — appending would lose its contents")},
    };
    for (const Case& c : cases) EXPECT_EQ(deliver(c.destination, QStringLiteral("x")), c.reason) << c.destination.toStdString();

    EXPECT_EQ(read(QStringLiteral("real.md")), "mine");
    EXPECT_EQ(read(QStringLiteral("binary.md")), QByteArray("\xff\xfe\x00zz", 5));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("dir/x.md"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("ok"))));
    EXPECT_TRUE(QDir(outside.path()).isEmpty());
}

TEST_F(DeliverTest, ConcurrentAppendsAllLand) {
    const auto destination = *Destination::parse(QStringLiteral("file-append:~/together.md"));
    constexpr int kCount = 8;
    std::optional<QString> results[kCount];
    bool done[kCount] = {};
    std::vector<QCoro::Task<>> tasks;
    for (int i = 0; i < kCount; ++i)
        tasks.push_back(into(destination.deliver(desktop(), QStringLiteral("line %1").arg(i), std::nullopt, env), &results[i], &done[i]));
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::all_of(std::begin(done), std::end(done), [](bool d) { return d; }); }, 10000));
    const QByteArray content = read(QStringLiteral("together.md"));
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(results[i], std::nullopt);
        EXPECT_TRUE(content.contains(QStringLiteral("line %1\n").arg(i).toUtf8())) << i;
    }
    EXPECT_EQ(content.count("\n\n"), kCount - 1);
}

// Another local process swaps the folder for a link to a folder outside home and back, over and
// over, while results are appended: each append lands in the real folder or is refused, and not
// one byte reaches the folder outside.
TEST_F(DeliverTest, AnAppendFolderSwappedForALinkInALoopNeverLeadsOutsideHome) {
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("Logs"))));
    write(QStringLiteral("Logs/notes.md"), "start\n");
    // The file an append through the link would reach, and a place it could be made.
    ASSERT_TRUE(QFile(outside.path() + QStringLiteral("/notes.md")).open(QIODevice::WriteOnly));
    ASSERT_TRUE(QFile::link(outside.path(), path(QStringLiteral("Swap"))));
    const QByteArray real = QFile::encodeName(path(QStringLiteral("Logs")));
    const QByteArray link = QFile::encodeName(path(QStringLiteral("Swap")));

    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
        // Bounded, and ends by itself even if the appends stall.
        for (int i = 0; i < 2000000 && !stop.load(); ++i)
            if (::renameat2(AT_FDCWD, real.constData(), AT_FDCWD, link.constData(), RENAME_EXCHANGE) == 0) ++swaps;
    });
    const auto destination = *Destination::parse(QStringLiteral("file-append:~/Logs/notes.md"));
    int appended = 0;
    constexpr int kAppends = 3000;
    for (int i = 0; i < kAppends; ++i) {
        const auto result = testing_support::waitFor(destination.deliver(desktop(), QStringLiteral("line %1").arg(i), std::nullopt, env));
        if (!result) ++appended;
    }
    stop = true;
    swapper.join();
    // Put the real folder back under its name, whichever name it has now.
    if (QFileInfo(path(QStringLiteral("Logs"))).isSymLink())
        ASSERT_EQ(::renameat2(AT_FDCWD, real.constData(), AT_FDCWD, link.constData(), RENAME_EXCHANGE), 0);

    EXPECT_GT(swaps.load(), 100) << "the folder was hardly swapped";
    EXPECT_GT(appended, 0);
    EXPECT_EQ(QFileInfo(outside.path() + QStringLiteral("/notes.md")).size(), 0) << "bytes were appended outside home";
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("notes.md")});
    // Every append that was reported done is in the real file.
    EXPECT_EQ(read(QStringLiteral("Logs/notes.md")).count("line "), appended);
}

class WebhookTest : public DeliverTest {
protected:
    void SetUp() override {
        DeliverTest::SetUp();
        ASSERT_TRUE(server.start()) << server.error().toStdString();
        env.tls = server.clientConfiguration();
    }
    LocalHttpsServer server;
};

TEST_F(WebhookTest, PostsEachPresetsBody) {
    struct Case { const char* preset; QByteArray contentType; QByteArray body; };
    const QList<Case> cases = {
        {"json", "application/json", R"({"text":"a \"b\"\nc"})"},
        {"discord", "application/json", R"({"content":"a \"b\"\nc"})"},
        {"raw", "text/plain; charset=utf-8", "a \"b\"\nc"},
        {"other", "application/json", R"({"text":"a \"b\"\nc"})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(deliver(QStringLiteral("webhook:%1:%2").arg(QLatin1String(c.preset), server.url()), QStringLiteral("a \"b\"\nc")),
                  std::nullopt) << c.preset;
        ASSERT_FALSE(server.requests.isEmpty());
        const auto& request = server.requests.last();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/hook");
        EXPECT_EQ(request.headers.value("content-type"), c.contentType) << c.preset;
        if (c.contentType == "application/json")
            EXPECT_EQ(nlohmann::json::parse(request.body.toStdString()), nlohmann::json::parse(c.body.toStdString())) << c.preset;
        else
            EXPECT_EQ(request.body, c.body);
    }
    // The address alone takes the json preset.
    EXPECT_EQ(deliver(QStringLiteral("webhook:") + server.url(), QStringLiteral("hi")), std::nullopt);
    EXPECT_EQ(nlohmann::json::parse(server.requests.last().body.toStdString()), nlohmann::json({{"text", "hi"}}));
}

TEST_F(WebhookTest, OnlyTwoHundredsCountAsDelivered) {
    const QString destination = QStringLiteral("webhook:json:") + server.url();
    server.status = 204;
    EXPECT_EQ(deliver(destination, QStringLiteral("x")), std::nullopt);
    server.status = 500;
    EXPECT_EQ(deliver(destination, QStringLiteral("x")), QStringLiteral("the webhook returned HTTP 500"));
    server.status = 404;
    EXPECT_EQ(deliver(destination, QStringLiteral("x")), QStringLiteral("the webhook returned HTTP 404"));
    server.answer = LocalHttpsServer::Answer::notHTTP;
    const auto notHTTP = deliver(destination, QStringLiteral("x"));
    ASSERT_TRUE(notHTTP);
    EXPECT_TRUE(notHTTP->startsWith(QStringLiteral("couldn't reach the webhook: "))) << notHTTP->toStdString();
}

TEST_F(WebhookTest, RefusesAddressesThatAreNotHTTPS) {
    for (const QString& d : {QStringLiteral("webhook:json:http://127.0.0.1/hook"), QStringLiteral("webhook:json:HTTPS://127.0.0.1/x"),
                             QStringLiteral("webhook:json:not a url"), QStringLiteral("webhook:discord")})
        EXPECT_EQ(deliver(d, QStringLiteral("x")), QStringLiteral("the webhook needs a valid https URL")) << d.toStdString();
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(WebhookTest, TransportFailuresAreReported) {
    // Trust only what the system trusts: our self-signed server is then no one to talk to.
    env.tls.reset();
    auto untrusted = deliver(QStringLiteral("webhook:json:") + server.url(), QStringLiteral("x"));
    ASSERT_TRUE(untrusted);
    EXPECT_TRUE(untrusted->startsWith(QStringLiteral("couldn't reach the webhook: "))) << untrusted->toStdString();

    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    auto unreachable = deliver(QStringLiteral("webhook:json:https://127.0.0.1:%1/x").arg(port), QStringLiteral("x"));
    ASSERT_TRUE(unreachable);
    EXPECT_TRUE(unreachable->startsWith(QStringLiteral("couldn't reach the webhook: "))) << unreachable->toStdString();
}

TEST_F(WebhookTest, AStalledWebhookTimesOutAfterSixtySeconds) {
    server.answer = LocalHttpsServer::Answer::stall;
    std::optional<QString> result;
    bool done = false;
    auto task = into(Destination::parse(QStringLiteral("webhook:raw:") + server.url())->deliver(desktop(), QStringLiteral("x"), std::nullopt, env),
                     &result, &done);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requests.isEmpty(); }, 10000));
    const int armed = clock.pendingTimers();
    clock.advance(59);
    EXPECT_EQ(clock.pendingTimers(), armed) << "a timer ran out before sixty seconds";
    testing_support::drainEvents();
    EXPECT_FALSE(done);
    clock.advance(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    EXPECT_EQ(result, QStringLiteral("couldn't reach the webhook: The request timed out."));
}
