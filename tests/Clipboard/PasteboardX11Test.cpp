// The clipboard as users meet it: other programs (xclip, a second process of ours) copy on
// the test display, and the watcher must see exactly those copies, in order, and nothing else.
#include "Clipboard/ClipboardWriter.h"
#include "Clipboard/PasteboardWatcher.h"
#include "Platform/Pasteboard.h"
#include "Platform/SystemClock.h"
#include "Platform/Workspace.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QProcess>

#include "support/SessionDesktop.h"
#include "support/X11Atoms.h"

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <unistd.h>

namespace {

constexpr int kDeadlineMs = 10000;

// Runs the event loop until the condition holds or the deadline passes.
bool waitUntil(const std::function<bool()>& condition, int deadlineMs = kDeadlineMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > deadlineMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs a program while the event loop keeps serving the clipboard (it may ask us for data).
QByteArray run(const QString& program, const QStringList& args, const QByteArray& input = {}) {
    QProcess process;
    process.start(program, args);
    if (!process.waitForStarted(5000)) return {};
    process.write(input);
    process.closeWriteChannel();
    waitUntil([&] { return process.state() == QProcess::NotRunning; });
    return process.readAllStandardOutput();
}

void xclipCopy(const QByteArray& data, const QString& target = {}) {
    QStringList args{QStringLiteral("-selection"), QStringLiteral("clipboard")};
    if (!target.isEmpty()) args << QStringLiteral("-t") << target;
    run(QStringLiteral("xclip"), args, data);
}

using testing_support::internAtom;

// Stands in for a window manager: a window of a "Test Editor" program is made the active one.
class ActiveWindow {
public:
    ActiveWindow() {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        c = x11->connection();
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        root = screen->root;
        window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        const char wmClass[] = "quillory-test-editor\0QuilloryTestEditor";
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            sizeof(wmClass), wmClass);
        const uint32_t pid = uint32_t(getpid());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, internAtom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, internAtom(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1,
                            &window);
        xcb_flush(c);
    }
    ~ActiveWindow() {
        xcb_delete_property(c, root, internAtom(c, "_NET_ACTIVE_WINDOW"));
        xcb_destroy_window(c, window);
        xcb_flush(c);
    }

private:
    xcb_connection_t* c;
    xcb_window_t root;
    xcb_window_t window;
};

QByteArray pngBytes() {
    QImage image(8, 6, QImage::Format_ARGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

const char* kOfferVariable = "QUILLORY_TEST_OFFER";

struct PasteboardX11 : ::testing::Test {
    SessionDesktop session;
    Pasteboard& pb = session.pasteboard;
    SystemClock clock;
    std::unique_ptr<PasteboardWatcher> watcher;
    QList<CopyEvent> copies;
    QList<ImageCopyEvent> images;

    void SetUp() override {
        watcher = std::make_unique<PasteboardWatcher>(pb, session.workspace, clock);
        QObject::connect(watcher.get(), &PasteboardWatcher::copied, [this](const CopyEvent& e) { copies << e; });
        QObject::connect(watcher.get(), &PasteboardWatcher::imageCopied,
                         [this](const ImageCopyEvent& e) { images << e; });
        watcher->start();
    }
    void TearDown() override {
        watcher.reset();
        // Take the clipboard back, so whatever program still serves it lets go and exits.
        ClipboardWriter::write(QStringLiteral("test over"), std::nullopt, pb);
        for (QProcess* helper : helpers) {
            if (!waitUntil([&] { return helper->state() == QProcess::NotRunning; }, 5000)) helper->kill();
            helper->waitForFinished(1000);
            delete helper;
        }
    }
    QList<QProcess*> helpers;

    // Waits until the clipboard changed from `before` and the watcher has read the change and
    // has nothing left to look at again.
    bool settle(qint64 before) {
        if (!waitUntil([&] { return pb.changeCount() != before; })) return false;
        return waitUntil([&] { return watcher->lastChangeCount() == pb.changeCount() && !watcher->isPolling(); });
    }

    // Another process of ours offers several targets at once, as password managers and
    // browsers do (xclip offers only one).
    void offer(const QList<QPair<QString, QByteArray>>& targets) {
        QByteArray spec;
        for (const auto& [target, value] : targets) spec += target.toUtf8() + '\x1f' + value + '\x1e';
        auto* process = new QProcess;
        helpers.append(process);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kOfferVariable), QString::fromUtf8(spec.toHex()));
        process->setProcessEnvironment(env);
        process->start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--gtest_also_run_disabled_tests"),
                        QStringLiteral("--gtest_filter=ClipboardOfferHelper.DISABLED_OfferTargets")});
        // Wait until it owns the clipboard, so its copy cannot land after the test.
        QByteArray output;
        ASSERT_TRUE(waitUntil([&] {
            output += process->readAllStandardOutput();
            return output.contains("offering\n");
        })) << output.constData();
    }
};

}  // namespace

// Not a test of its own: the body of the helper process that offer() starts.
TEST(ClipboardOfferHelper, DISABLED_OfferTargets) {
    const QByteArray spec = QByteArray::fromHex(qgetenv(kOfferVariable));
    if (spec.isEmpty()) GTEST_SKIP() << "runs only as the helper of PasteboardX11 tests";
    auto* mime = new QMimeData;
    for (const QByteArray& entry : spec.split('\x1e')) {
        if (entry.isEmpty()) continue;
        const qsizetype sep = entry.indexOf('\x1f');
        mime->setData(QString::fromUtf8(entry.left(sep)), entry.mid(sep + 1));
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(mime);
    ASSERT_TRUE(clipboard->ownsClipboard());
    std::printf("offering\n");
    std::fflush(stdout);
    // Serve the clipboard until another program takes it (or a minute passes).
    waitUntil([&] { return !clipboard->ownsClipboard(); }, 60000);
}

TEST_F(PasteboardX11, TextCopyBecomesExactlyOneEventWithItsSource) {
    const QString dir = QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("applications"));
    ASSERT_TRUE(QDir().mkpath(dir));
    QFile desktop(QDir(dir).filePath(QStringLiteral("org.example.TestEditor.desktop")));
    ASSERT_TRUE(desktop.open(QIODevice::WriteOnly));
    desktop.write("[Desktop Entry]\nType=Application\nName=Test Editor\nExec=test-editor %U\n"
                  "StartupWMClass=QuilloryTestEditor\n");
    desktop.close();
    ActiveWindow active;

    const qint64 before = pb.changeCount();
    xclipCopy("  héllo from xclip 👋\n");
    ASSERT_TRUE(waitUntil([&] { return !copies.isEmpty(); }));
    ASSERT_TRUE(settle(before));
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies[0].text, QStringLiteral("  héllo from xclip 👋\n"));
    EXPECT_EQ(copies[0].changeCount, pb.changeCount());
    EXPECT_GT(copies[0].changeCount, before);
    EXPECT_EQ(copies[0].sourceApp, QStringLiteral("Test Editor"));
    EXPECT_EQ(copies[0].sourceBundleID, QStringLiteral("org.example.TestEditor"));
    EXPECT_TRUE(images.isEmpty());
}

// A 50 MB copy is read and kept whole (too long for actions, not cut), and the small copy made
// after it still becomes its own event, in order.
TEST_F(PasteboardX11, AHugeCopyIsKeptWholeAndTheNextCopyStillArrives) {
    const QByteArray line = "the quick brown fox jumps over the lazy dog 0123456789\n";
    QByteArray huge;
    huge.reserve((50 << 20) + line.size());
    while (huge.size() < (50 << 20)) huge += line;
    xclipCopy(huge);
    ASSERT_TRUE(waitUntil([&] { return copies.size() == 1; }, 60000));
    xclipCopy("small after huge");
    ASSERT_TRUE(waitUntil([&] { return copies.size() == 2; }));
    EXPECT_EQ(copies[0].text.size(), huge.size());
    EXPECT_TRUE(copies[0].text == QString::fromUtf8(huge));
    EXPECT_TRUE(copies[0].isTooLong);
    EXPECT_EQ(copies[1].text, QStringLiteral("small after huge"));
    EXPECT_FALSE(copies[1].isTooLong);
    EXPECT_GT(copies[1].changeCount, copies[0].changeCount);
}

TEST_F(PasteboardX11, ImageCopyBecomesAnImageEvent) {
    const QByteArray png = pngBytes();
    xclipCopy(png, QStringLiteral("image/png"));
    ASSERT_TRUE(waitUntil([&] { return !images.isEmpty(); }));
    EXPECT_EQ(images[0].pngData, png);
    EXPECT_EQ(images[0].changeCount, pb.changeCount());
    EXPECT_TRUE(copies.isEmpty());
}

TEST_F(PasteboardX11, RefusedCopiesYieldNoEvent) {
    const struct {
        const char* name;
        QList<QPair<QString, QByteArray>> targets;
    } cases[] = {
        {"concealed type", {{QStringLiteral("text/plain"), "hunter2"}, {QStringLiteral("org.nspasteboard.ConcealedType"), ""}}},
        {"password-manager hint", {{QStringLiteral("text/plain"), "hunter2"}, {QStringLiteral("x-kde-passwordManagerHint"), "secret"}}},
        // Offered but unreadable (the owner answers it with nothing): counted as concealed.
        {"unreadable password-manager hint", {{QStringLiteral("text/plain"), "hunter2"}, {QStringLiteral("x-kde-passwordManagerHint"), ""}}},
        {"transient type", {{QStringLiteral("text/plain"), "otp 123"}, {QStringLiteral("org.nspasteboard.TransientType"), ""}}},
        {"own marker", {{QStringLiteral("text/plain"), "ours"}, {QStringLiteral("application/x-ai.quillory.generated"), "1"}}},
        {"file copy of a file manager", {{QStringLiteral("x-special/gnome-copied-files"), "copy\nfile:///tmp/a.png"}}},
    };
    for (const auto& c : cases) {
        const qint64 before = pb.changeCount();
        offer(c.targets);
        ASSERT_TRUE(settle(before)) << c.name;
        EXPECT_TRUE(copies.isEmpty()) << c.name;
        EXPECT_TRUE(images.isEmpty()) << c.name;
    }
    const qint64 before = pb.changeCount();
    xclipCopy("file:///home/user/report.pdf\n", QStringLiteral("text/uri-list"));
    ASSERT_TRUE(settle(before));
    EXPECT_TRUE(copies.isEmpty());
    EXPECT_TRUE(images.isEmpty());

    // A hint other than "secret" does not conceal.
    offer({{QStringLiteral("text/plain"), "shown"}, {QStringLiteral("x-kde-passwordManagerHint"), "accepted"}});
    ASSERT_TRUE(waitUntil([&] { return !copies.isEmpty(); }));
    EXPECT_EQ(copies[0].text, QStringLiteral("shown"));
}

// A browser's link copy ("text/x-moz-url": the link, a line feed, the page's title) is one copy
// of the link, whether the browser wrote it in UTF-16 (Firefox, Chrome) or in UTF-8.
TEST_F(PasteboardX11, AMozillaLinkCopyIsTheLinkInEitherEncoding) {
    const QString link = QStringLiteral("https://example.org/Some/Page?id=7");
    const QString moz = link + QStringLiteral("\nSome Page — Example");
    QByteArray utf16;
    for (const char16_t unit : moz.toStdU16String()) utf16.append(char(unit & 0xff)).append(char(unit >> 8));
    for (const auto& [name, bytes] : {std::pair{"UTF-8", moz.toUtf8()}, std::pair{"UTF-16", utf16}}) {
        copies.clear();
        const qint64 before = pb.changeCount();
        xclipCopy(bytes, QStringLiteral("text/x-moz-url"));
        ASSERT_TRUE(waitUntil([&] { return !copies.isEmpty(); })) << name;
        ASSERT_TRUE(settle(before)) << name;
        ASSERT_EQ(copies.size(), 1) << name;
        EXPECT_EQ(copies[0].text, link) << name;
    }
}

TEST_F(PasteboardX11, OwnWriteIsOfferedWithTheMarkerAndNotReportedBack) {
    const qint64 before = pb.changeCount();
    ASSERT_TRUE(ClipboardWriter::write(QStringLiteral("written by Quillory"), before, pb));
    EXPECT_EQ(pb.changeCount(), before + 1);

    const QByteArray targets = run(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                                             QStringLiteral("-o"), QStringLiteral("-t"), QStringLiteral("TARGETS")});
    EXPECT_TRUE(targets.contains("application/x-ai.quillory.generated")) << targets.constData();
    EXPECT_TRUE(targets.contains("UTF8_STRING")) << targets.constData();
    const QByteArray text = run(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")});
    EXPECT_EQ(text, QByteArray("written by Quillory"));
    const QByteArray marker = run(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o"),
                                                            QStringLiteral("-t"), QStringLiteral("application/x-ai.quillory.generated")});
    EXPECT_EQ(marker, QByteArray("1"));

    // The next copy of another program is the first thing reported.
    xclipCopy("after our write");
    ASSERT_TRUE(waitUntil([&] { return !copies.isEmpty(); }));
    ASSERT_TRUE(settle(before + 1));
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies[0].text, QStringLiteral("after our write"));
}

// The X server tells every copy (XFixes): after one, the watcher arms no timer that could
// wake the program while nothing happens.
TEST_F(PasteboardX11, TheDisplaysChangeNoticeLeavesNoPollRunning) {
    EXPECT_TRUE(pb.announcesChanges());
    EXPECT_FALSE(watcher->isPolling());
    const qint64 before = pb.changeCount();
    xclipCopy("told by the server");
    ASSERT_TRUE(waitUntil([&] { return !copies.isEmpty(); }));
    ASSERT_TRUE(settle(before));
    EXPECT_EQ(copies[0].text, QStringLiteral("told by the server"));
    EXPECT_FALSE(watcher->isPolling());
}

TEST_F(PasteboardX11, GuardedWriteRefusesWhenAnotherCopyLanded) {
    ASSERT_TRUE(ClipboardWriter::write(QStringLiteral("start"), std::nullopt, pb));
    const qint64 copied = pb.changeCount();
    xclipCopy("the user's newer copy");
    ASSERT_TRUE(waitUntil([&] { return pb.changeCount() != copied; }));

    EXPECT_FALSE(ClipboardWriter::write(QStringLiteral("stale result"), copied, pb));
    EXPECT_EQ(pb.string(PasteboardType::string), QStringLiteral("the user's newer copy"));

    EXPECT_TRUE(ClipboardWriter::write(QStringLiteral("fresh result"), pb.changeCount(), pb));
    EXPECT_EQ(pb.string(PasteboardType::string), QStringLiteral("fresh result"));
}
