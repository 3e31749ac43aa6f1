// Memory that a day's work leaves behind, in the real program on the test display with copies
// made by another process (xclip) and keys through the display's keyboard (xdotool), counted as
// physical pages of the process tree, each once (as root; PSS otherwise):
// - 1,000 distinct 1,200-character texts, then 2,000 more: the growth after the history is full;
// - 100 picker openings by the hot key with a query typed, then 300 more;
// - five 4K screenshots (3840 × 2160 PNGs), each followed by a short text: 10 s after the last
//   against before the first, the peak beside.
// Each figure is printed with its aim. Exits non-zero when a step did not happen: fewer copies
// seen than made, or a picker that did not show. With program files as arguments it measures
// each in turn (an older build beside this one); without, the build's own.
#include "BenchMode.h"
#include "BenchPause.h"
#include "ProcessTreeMeter.h"
#include "X11Display.h"
#include "App/PickerDriver.h"
#include "App/QuilloryProcess.h"
#include "support/EventLoopUtil.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QApplication>
#include <QPlainTextEdit>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QWindow>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>

using e2e::QuilloryProcess;
using e2e::tool;
using testing_support::spinUntil;

namespace {

using BenchPause::mb;
using BenchPause::pause;

// The tree's pages counted once where they can be, else its PSS.
qint64 memoryOf(qint64 pid) {
    const ProcessTreeMeter meter(pid);
    return meter.pageOnceBytes().value_or(meter.pssBytes());
}

// The program's log as it grows: each look reads only what was added since the last.
class LogFollower {
public:
    // Counts the lines that hold each of `needles`.
    LogFollower(QString path, const QStringList& needles) : m_path(std::move(path)) {
        for (const QString& needle : needles) m_counts.insert(needle, 0);
    }
    // How many lines so far held `needle`, one of those it counts.
    int count(const QString& needle) {
        Q_ASSERT(m_counts.contains(needle));
        readNew();
        return int(m_counts.value(needle));
    }
    bool waitFor(const QString& needle, int atLeast, int limitMs) {
        return spinUntil([&] { return count(needle) >= atLeast; }, limitMs);
    }

private:
    void readNew() {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly) || file.size() <= m_offset) return;
        file.seek(m_offset);
        const QByteArray added = file.readAll();
        const qsizetype end = added.lastIndexOf('\n');
        if (end < 0) return;
        m_offset += end + 1;
        for (const QByteArray& line : added.left(end).split('\n')) {
            const QString text = QString::fromUtf8(line);
            for (auto it = m_counts.begin(); it != m_counts.end(); ++it)
                if (text.contains(it.key())) ++it.value();
        }
    }

    QString m_path;
    qint64 m_offset = 0;
    QHash<QString, qint64> m_counts;
};

const QString kCopySeen = QStringLiteral("Copy event: ");
const QString kImageSeen = QStringLiteral("Image copy event: ");
const QString kStarted = QStringLiteral("Quillory started");
const QString kWatching = QStringLiteral("Watching the clipboard from change");
const QString kWarmedUp = QStringLiteral("Dictation warm-up: ");
const QString kResultsShown = QStringLiteral("Search shows its results at 2 characters");

// A text of `length` characters no other copy of the run shares: words made of random letters
// and digits, as ids, keys, links and code bring them.
QByteArray distinctText(QRandomGenerator& random, int index, int length) {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray out = QStringLiteral("copy %1 ").arg(index).toUtf8();
    while (out.size() < length) {
        const int word = 4 + int(random.bounded(9));
        for (int k = 0; k < word; ++k) out.append(alphabet[random.bounded(k == 0 ? 26 : 36)]);
        out.append(' ');
    }
    out.truncate(length);
    return out;
}

// A screenshot: a photograph (a gradient with grain) beside a document window of text lines,
// under a title bar. Large on disk, as photographs make a screenshot, and with text to read.
QByteArray screenshotPng(int width, int height, quint32 seed) {
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    const int photo = width / 2;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < photo; ++x) {
            const int grain = int(random.bounded(48)) - 24;
            row[x] = qRgb(std::clamp(60 + x * 140 / photo + grain, 0, 255), std::clamp(90 + y * 100 / height + grain, 0, 255),
                          std::clamp(int(seed % 120) + 60 + grain / 2, 0, 255));
        }
        for (int x = photo; x < width; ++x) row[x] = qRgb(250, 250, 248);
    }
    QPainter painter(&image);
    painter.fillRect(0, 0, width, 48, QColor(48, 48, 52));
    painter.setPen(Qt::white);
    QFont title;
    title.setPixelSize(22);
    painter.setFont(title);
    painter.drawText(QRect(24, 0, width, 48), Qt::AlignVCenter, QStringLiteral("Quarterly report %1 - Editor").arg(seed));
    painter.setPen(QColor(30, 30, 30));
    QFont body;
    body.setPixelSize(24);
    painter.setFont(body);
    static const char* words[] = {"invoice", "harbour", "delivery", "schedule", "payment", "office", "meeting",
                                  "carrier", "parcel", "depot", "notes", "review", "budget", "quarter"};
    for (int line = 0, y = 96; y < height - 48; ++line, y += 40) {
        QString text = QStringLiteral("%1.").arg(line + 1);
        for (int w = 0; w < 9; ++w) text += QLatin1Char(' ') + QLatin1String(words[random.bounded(14)]);
        painter.drawText(photo + 48, y, text);
    }
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 30);
    return png;
}

struct Figures {
    bool ok = true;
    QStringList lines;
    void add(const QString& line) {
        lines.append(line);
        std::printf("  %s\n", qPrintable(line));
    }
    void fail(const QString& why) {
        ok = false;
        add(QStringLiteral("step failed: ") + why);
    }
};

// Copies `count` distinct texts one after the other, each once the program has seen the one
// before; false when one was not seen.
bool copyTexts(LogFollower& log, QRandomGenerator& random, int& made, int count) {
    for (int i = 0; i < count; ++i) {
        const int before = log.count(kCopySeen);
        tool(QStringLiteral("xclip"), {"-selection", "clipboard"}, distinctText(random, made, 1200));
        ++made;
        if (!log.waitFor(kCopySeen, before + 1, 10000)) return false;
    }
    return true;
}

// Opens the picker by its hot key, types two letters, waits for their results and closes it.
// Gives what did not happen, or nothing.
std::optional<QString> openPicker(QuilloryProcess& app, LogFollower& log, QWidget& editor, int index) {
    // As a user works: in another program's window, which has the focus.
    bool focused = false;
    for (int attempt = 0; attempt < 3 && !focused; ++attempt) focused = e2e::focus(editor);
    if (!focused) return QStringLiteral("the editor did not get the focus");
    const int results = log.count(kResultsShown);
    e2e::keys(QStringLiteral("ctrl+shift+v"));
    // A generous limit: on a busy machine the window manager may take its time.
    const bool shown = spinUntil([&] {
        const auto picker = e2e::pickerWindow(app);
        return picker && QString::number(e2e::activeWindow()) == picker->id;
    }, 30000);
    if (!shown) return QStringLiteral("the picker did not show with the focus");
    static const char* queries[] = {"ab", "xq", "k7", "mo", "z2", "te"};
    e2e::type(QString::fromLatin1(queries[index % 6]));
    if (!log.waitFor(kResultsShown, results + 1, 10000)) return QStringLiteral("the query's results did not show");
    e2e::keys(QStringLiteral("Escape"));
    if (!e2e::waitForPickerGone(app)) return QStringLiteral("the picker did not close");
    return std::nullopt;
}

// Opens the picker until `opened` reaches `until`; false, with the failure added, when an
// opening did not happen.
bool openPickers(QuilloryProcess& app, LogFollower& log, QWidget& editor, int& opened, int until, Figures& out) {
    for (; opened < until; ++opened) {
        if (const auto failure = openPicker(app, log, editor, opened)) {
            out.fail(QStringLiteral("picker opening %1: %2").arg(opened + 1).arg(*failure));
            return false;
        }
    }
    return true;
}

Figures soak(const QString& program, const QString& root) {
    Figures out;
    const int firstCopies = BenchMode::pick(1000, 20);
    const int moreCopies = BenchMode::pick(2000, 20);
    const int firstOpenings = BenchMode::pick(100, 2);
    const int moreOpenings = BenchMode::pick(300, 2);
    const int screenshots = BenchMode::pick(5, 1);
    const int afterMs = BenchMode::pick(10000, 1000);
    const QSize shot = BenchMode::smoke() ? QSize(640, 360) : QSize(3840, 2160);

    tool(QStringLiteral("xdotool"), {"mousemove", "500", "300"});
    QuilloryProcess app(root, QVariantMap{{QStringLiteral("didShowOnboarding"), true}}, {}, program);
    LogFollower log(root + QStringLiteral("/state/Quillory/quillory.log"),
                    {kCopySeen, kImageSeen, kStarted, kWatching, kWarmedUp, kResultsShown});
    if (!app.started() || !log.waitFor(kStarted, 1, 30000) || !log.waitFor(kWatching, 1, 30000)) {
        out.fail(QStringLiteral("the program did not start"));
        return out;
    }
    // Its warm-ups run a few seconds after start.
    log.waitFor(kWarmedUp, 1, 30000);
    pause(BenchMode::pick(3000, 500));

    QRandomGenerator random(82);
    int made = 0;
    if (!copyTexts(log, random, made, firstCopies)) {
        out.fail(QStringLiteral("copy %1 of the first %2 was not seen").arg(made).arg(firstCopies));
        return out;
    }
    pause(BenchMode::pick(3000, 300));
    const qint64 afterFirst = memoryOf(app.pid());
    if (!copyTexts(log, random, made, moreCopies)) {
        out.fail(QStringLiteral("copy %1 of %2 was not seen").arg(made).arg(firstCopies + moreCopies));
        return out;
    }
    pause(BenchMode::pick(3000, 300));
    const qint64 afterAll = memoryOf(app.pid());
    const int seen = log.count(kCopySeen);
    out.add(QStringLiteral("texts: %1 MB after %2 copies, %3 MB after %4 (%5 MB more; aim: ≤ 1.5 MB); copies seen %6 of %4")
                .arg(mb(afterFirst), 0, 'f', 1)
                .arg(firstCopies)
                .arg(mb(afterAll), 0, 'f', 1)
                .arg(made)
                .arg(mb(afterAll - afterFirst), 0, 'f', 2)
                .arg(seen));
    if (seen < made) out.fail(QStringLiteral("%1 copies seen of %2 made").arg(seen).arg(made));

    // The picker: the first openings build what every later one reuses.
    // The window a user works in, from which the picker is opened.
    QPlainTextEdit editor;
    editor.setWindowTitle(QStringLiteral("Editor"));
    editor.resize(420, 260);
    editor.move(60, 60);
    editor.show();
    if (!spinUntil([&] { return editor.windowHandle() && editor.windowHandle()->isExposed(); }, 30000)) {
        out.fail(QStringLiteral("the editor window did not show"));
        return out;
    }
    // The last copy's popup goes first: while it shows, it holds the Escape key.
    if (!spinUntil([&] { return app.visibleWindows(150).empty(); }, 20000)) {
        out.fail(QStringLiteral("the popup of the last copy stays"));
        return out;
    }
    int opened = 0;
    if (!openPickers(app, log, editor, opened, firstOpenings, out)) return out;
    pause(BenchMode::pick(2000, 300));
    const qint64 afterFirstOpenings = memoryOf(app.pid());
    if (!openPickers(app, log, editor, opened, firstOpenings + moreOpenings, out)) return out;
    pause(BenchMode::pick(2000, 300));
    const qint64 afterOpenings = memoryOf(app.pid());
    out.add(QStringLiteral("picker: %1 MB after %2 openings, %3 MB after %4 (%5 MB more; aim: ≤ 1 MB)")
                .arg(mb(afterFirstOpenings), 0, 'f', 1)
                .arg(firstOpenings)
                .arg(mb(afterOpenings), 0, 'f', 1)
                .arg(opened)
                .arg(mb(afterOpenings - afterFirstOpenings), 0, 'f', 2));

    // Screenshots: each a PNG file handed to xclip, then a short text; the peak is sampled
    // while they are worked on.
    QDir().mkpath(root + QStringLiteral("/shots"));
    QStringList files;
    for (int i = 0; i < screenshots; ++i) {
        const QString file = root + QStringLiteral("/shots/shot%1.png").arg(i);
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly)) break;
        f.write(screenshotPng(shot.width(), shot.height(), quint32(820 + i)));
        files.append(file);
    }
    const qint64 pngBytes = files.isEmpty() ? 0 : QFileInfo(files.first()).size();
    const qint64 beforeShots = memoryOf(app.pid());
    qint64 peak = beforeShots;
    const auto sampleWhile = [&](int ms) {
        QElapsedTimer t;
        t.start();
        do {
            peak = std::max(peak, memoryOf(app.pid()));
            pause(100);
        } while (t.elapsed() < ms);
    };
    int imagesSeen = 0;
    for (int i = 0; i < files.size(); ++i) {
        const int images = log.count(kImageSeen);
        tool(QStringLiteral("xclip"), {"-selection", "clipboard", "-t", "image/png", "-i", files[i]});
        if (!log.waitFor(kImageSeen, images + 1, 30000)) break;
        ++imagesSeen;
        sampleWhile(BenchMode::pick(2000, 200));
        const int texts = log.count(kCopySeen);
        tool(QStringLiteral("xclip"), {"-selection", "clipboard"}, QStringLiteral("after screenshot %1").arg(i).toUtf8());
        if (!log.waitFor(kCopySeen, texts + 1, 10000)) {
            out.fail(QStringLiteral("the text after screenshot %1 was not seen").arg(i + 1));
            return out;
        }
        sampleWhile(BenchMode::pick(1000, 100));
    }
    sampleWhile(afterMs);
    const qint64 afterShots = memoryOf(app.pid());
    out.add(QStringLiteral("screenshots (%1 × %2 PNG of %3 MB): %4 MB before the first, %5 MB %6 s after the last "
                           "(%7 MB above; aim: ≤ 40 MB), peak %8 MB; images seen %9 of %10")
                .arg(shot.width())
                .arg(shot.height())
                .arg(mb(pngBytes), 0, 'f', 1)
                .arg(mb(beforeShots), 0, 'f', 1)
                .arg(mb(afterShots), 0, 'f', 1)
                .arg(afterMs / 1000)
                .arg(mb(afterShots - beforeShots), 0, 'f', 1)
                .arg(mb(peak), 0, 'f', 1)
                .arg(imagesSeen)
                .arg(screenshots));
    if (imagesSeen < screenshots) out.fail(QStringLiteral("%1 screenshots seen of %2").arg(imagesSeen).arg(screenshots));
    if (!app.terminate()) out.fail(QStringLiteral("the program did not end cleanly"));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (!onX11Display()) return 1;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it is taken: the run is long
    if (!ProcessTreeMeter(qint64(getpid())).pageOnceBytes())
        std::printf("%s; PSS only\n", qPrintable(ProcessTreeMeter::pageOnceUnavailableReason()));
    QStringList programs;
    for (int i = 1; i < argc; ++i) programs.append(QString::fromLocal8Bit(argv[i]));
    if (programs.isEmpty()) programs.append(QuilloryProcess::program());
    QTemporaryDir root;
    bool ok = true;
    for (int i = 0; i < programs.size(); ++i) {
        std::printf("memory soak of %s (%s):\n", qPrintable(programs[i]),
                    ProcessTreeMeter(qint64(getpid())).pageOnceBytes() ? "page-once" : "PSS");
        const Figures figures = soak(programs[i], root.filePath(QStringLiteral("run%1").arg(i)));
        ok = ok && figures.ok;
    }
    return ok ? 0 : 1;
}
