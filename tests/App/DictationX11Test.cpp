// End to end on the test display: the real program dictates from a sound server of the test's
// own, whose microphone plays a spoken recording; xdotool presses the dictate key and clicks
// the save choice, and xclip reads the clipboard.
#include "App/QuilloryProcess.h"
#include "Clipboard/ClipItem.h"
#include "support/FakeOllamaServer.h"
#include "Dictation/TranscriptArchive.h"
#include "Platform/WavFileAudioInput.h"
#include "support/ScreenshotPath.h"
#include "support/PrivatePulseAudio.h"
#include "support/SpokenRecording.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using e2e::QuilloryProcess;
using e2e::tool;
using testing_support::spinUntil;

namespace {

QString screenshotPath(const QString& name) { return testing_support::screenshotPath(QStringLiteral("dictation"), name); }

QImage grab(const QRect& r) {
    return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
}

// The popup of the program (the widest visible window), or an empty rectangle.
QRect popupOf(const QuilloryProcess& app) {
    QRect found;
    spinUntil([&] {
        for (const auto& w : app.visibleWindows(150))
            if (w.geometry.width() > found.width()) found = w.geometry;
        return found.isValid();
    }, 5000);
    return found;
}

// The rows' icons stand in a column at the left edge: their vertical bands, top to bottom.
QList<QPair<int, int>> iconBands(const QImage& shot) {
    const QColor background = shot.pixelColor(shot.width() / 2, shot.height() - 3);
    QList<QPair<int, int>> bands;
    for (int y = 0; y < shot.height(); ++y) {
        bool ink = false;
        for (int x = 12; x < 32 && !ink; ++x) ink = qAbs(shot.pixelColor(x, y).lightness() - background.lightness()) > 60;
        if (!ink) continue;
        if (!bands.isEmpty() && bands.last().second >= y - 1)
            bands.last().second = y;
        else
            bands.append({y, y});
    }
    return bands;
}

// Plays a recording into the microphone between two presses of the dictate key (or, held, between
// its press and release); the number of the finished session is `session`.
// A screenshot named `shot`, when given, shows the popup while the recording plays.
void dictateOnce(QuilloryProcess& app, PrivatePulseAudio& pulse, const QString& recording, int session, bool hold = false,
                 const QString& shot = {}) {
    PcmBuffer samples;
    ASSERT_EQ(WavFileAudioInput::read(recording, samples), QString());
    const double seconds = double(samples.frameLength()) / samples.format.sampleRate;
    tool(QStringLiteral("xdotool"), {hold ? "keydown" : "key", "alt+shift+d"});
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Dictation listening (locale en-US, mic first)"), session, 20000))
        << app.log().toStdString();
    ASSERT_TRUE(pulse.play(recording));
    spinUntil([] { return false; }, int(seconds * 1000) + 1500);  // it plays in real time
    if (!shot.isEmpty()) {
        const QRect popup = popupOf(app);
        if (popup.isValid()) grab(popup).save(screenshotPath(shot));
    }
    tool(QStringLiteral("xdotool"), {hold ? "keyup" : "key", "alt+shift+d"});
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Dictation finished: "), session, 40000)) << app.log().toStdString();
}

WId activeWindow() { return WId(tool(QStringLiteral("xdotool"), {"getactivewindow"}).trimmed().toULongLong()); }

}  // namespace

TEST(DictationX11, TheDictateKeyRecordsTranscribesAndTheCopyChoicePutsTheTextOnTheClipboard) {
    QTemporaryDir root;
    // The speech model settles on a voice over its first utterances, as it does over a user's
    // first dictation: one dictation of two sentences goes first.
    const QString warmUp = testing_support::makeSpokenRecording(
        root.path(), "first", "hello world, this is a test. the weather is nice today.", 22050, 1.0);
    const QString wav = testing_support::makeSpokenRecording(root.path(), "dictated", "please call me tomorrow morning", 22050, 1.0);
    ASSERT_FALSE(wav.isEmpty() || warmUp.isEmpty()) << "espeak-ng and sox are needed";

    PrivatePulseAudio pulse(22050);
    ASSERT_TRUE(pulse.isRunning()) << pulse.error().toStdString();
    tool(QStringLiteral("xdotool"), {"mousemove", "500", "300"});
    QuilloryProcess app(root.path(), {{QStringLiteral("didShowOnboarding"), true}});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Dictation warm-up: "), 1, 30000)) << app.log().toStdString();

    const QString file = root.path() + QStringLiteral("/data/Quillory/Dictation/last-transcript.json");
    // The dictate key, the recording into the microphone, the dictate key again.
    ASSERT_NO_FATAL_FAILURE(dictateOnce(app, pulse, warmUp, 1));
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(file); }, 5000));
    const QByteArray first = AtomicFile::read(file);
    ASSERT_NO_FATAL_FAILURE(dictateOnce(app, pulse, wav, 2));
    // The file is replaced by the second transcript.
    ASSERT_TRUE(spinUntil([&] { return AtomicFile::read(file) != first; }, 5000));
    const std::optional<DictationTranscript> transcript = TranscriptArchive::decode(AtomicFile::read(file));
    ASSERT_TRUE(transcript);
    const QString heard = transcript->text.toLower();
    // The general model is inexact with a synthetic voice: one of the key words is enough.
    EXPECT_TRUE(heard.contains("tomorrow") || heard.contains("morning")) << heard.toStdString();

    // The save choice, found and clicked as a user would.
    // The save choice in its place: the popup keeps its frame from one look to the next, shows
    // its rows and holds still.
    QRect popup;
    ASSERT_TRUE(spinUntil([&] {
        const QRect now = popupOf(app);
        const bool kept = now == popup;
        popup = now;
        return kept && popup.isValid() && iconBands(grab(popup)).size() >= 5 && e2e::waitUntilStill(popup, 2000) &&
               popupOf(app) == popup;
    }, 15000)) << "no popup with rows";
    const QImage shot = grab(popup);
    EXPECT_TRUE(shot.save(screenshotPath(QStringLiteral("save-choice"))));
    const QList<QPair<int, int>> bands = iconBands(shot);
    // The header's check mark, then Copy, Save as Clip, Send to Notes, Save as File….
    ASSERT_GE(bands.size(), 5) << "no rows in the save choice";
    const QPair<int, int> copy = bands[bands.size() - 4];
    const QPoint target = popup.topLeft() + QPoint(60, (copy.first + copy.second) / 2);
    tool(QStringLiteral("xdotool"), {"mousemove", QString::number(target.x()), QString::number(target.y())});
    tool(QStringLiteral("xdotool"), {"click", "1"});

    ASSERT_TRUE(spinUntil([&] {
        return QString::fromUtf8(tool(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"})) == transcript->text;
    }, 5000)) << "the clipboard holds: " << tool(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"}).toStdString();
    const QRect result = popupOf(app);
    if (result.isValid()) grab(result).save(screenshotPath(QStringLiteral("copied")));
    EXPECT_TRUE(app.terminate());
}

TEST(DictationX11, WithoutASoundServerTheDictateKeySaysThereIsNoMicrophone) {
    QTemporaryDir root;
    PrivatePulseAudio::useNoServer(root.path());
    tool(QStringLiteral("xdotool"), {"mousemove", "500", "300"});
    QuilloryProcess app(root.path(), {{QStringLiteral("didShowOnboarding"), true}});
    qunsetenv("PULSE_SERVER");
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Quillory started"))) << app.log().toStdString();
    tool(QStringLiteral("xdotool"), {"key", "alt+shift+d"});
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Dictation failed: Couldn't start dictation: No microphone is available"), 1,
                               30000))
        << app.log().toStdString();
    const QRect popup = popupOf(app);
    ASSERT_TRUE(popup.isValid()) << "no popup";
    EXPECT_TRUE(spinUntil([&] { return !iconBands(grab(popup)).isEmpty(); }, 10000)) << "the popup is not drawn";
    EXPECT_TRUE(grab(popup).save(screenshotPath(QStringLiteral("no-microphone"))));
    EXPECT_TRUE(app.terminate());
}

// The post-dictation steps as a user has them: held key, "Copy, Fix & Paste" through the test's
// own model server, and the fixed text lands in the text window that had the focus.
TEST(DictationX11, HeldKeyThenCopyFixAndPastePastesTheModelsAnswerIntoTheFocusedWindow) {
    QTemporaryDir root;
    const QString warmUp = testing_support::makeSpokenRecording(
        root.path(), "first", "hello world, this is a test. the weather is nice today.", 22050, 1.0);
    const QString wav = testing_support::makeSpokenRecording(root.path(), "dictated", "please call me tomorrow morning", 22050, 1.0);
    ASSERT_FALSE(wav.isEmpty() || warmUp.isEmpty()) << "espeak-ng and sox are needed";
    const QString answer = QStringLiteral("Please call me tomorrow morning.");
    FakeOllamaServer server;
    server.models = {QStringLiteral("m")};
    server.capabilities.insert(QStringLiteral("m"), {QStringLiteral("completion")});
    server.chat.lines = {{FakeOllamaServer::contentLine(answer), 0}, {FakeOllamaServer::doneLine(), 0}};

    PrivatePulseAudio pulse(22050);
    ASSERT_TRUE(pulse.isRunning()) << pulse.error().toStdString();
    QPlainTextEdit editor;
    editor.setWindowTitle(QStringLiteral("Editor"));
    editor.resize(500, 300);
    editor.move(900, 500);
    editor.show();
    editor.activateWindow();
    ASSERT_TRUE(spinUntil([&] { return activeWindow() == editor.winId(); }, 5000)) << "the editor has no focus";
    tool(QStringLiteral("xdotool"), {"mousemove", "500", "300"});
    QuilloryProcess app(root.path(), {{QStringLiteral("didShowOnboarding"), true},
                                      {QStringLiteral("ollamaHost"), server.baseAddress()},
                                      {QStringLiteral("ollamaModel"), QStringLiteral("m")},
                                      {QStringLiteral("preferredEngine"), QStringLiteral("ollama")},
                                      {QStringLiteral("dictationActivation"), QStringLiteral("hold")},
                                      {QStringLiteral("dictationAutomationEnabled"), true}});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Dictation warm-up: "), 1, 30000)) << app.log().toStdString();

    // The warm-up's text is longer than the answer, which Fix then refuses as a shortened
    // result; either way, its run ends before the dictation that counts.
    ASSERT_NO_FATAL_FAILURE(dictateOnce(app, pulse, warmUp, 1, true));
    ASSERT_TRUE(spinUntil([&] {
        return editor.toPlainText() == answer || app.log().contains(QStringLiteral("Dictation automation stopped at step"));
    }, 15000)) << app.log().toStdString();
    editor.clear();
    // The model takes a moment this time, so the running steps can be seen.
    server.chat.lines = {{FakeOllamaServer::contentLine(answer), 1500}, {FakeOllamaServer::doneLine(), 0}};
    ASSERT_NO_FATAL_FAILURE(dictateOnce(app, pulse, wav, 2, true, QStringLiteral("dictating")));
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Dictation automation: Copy to Clipboard → Fix → Paste into Active App"), 2, 5000));
    // The popup shows the running steps (or the run is already over).
    QRect popup;
    spinUntil([&] { return !editor.toPlainText().isEmpty() || ((popup = popupOf(app)).isValid() && !iconBands(grab(popup)).isEmpty()); },
              10000);
    if (popup.isValid() && editor.toPlainText().isEmpty()) grab(popup).save(screenshotPath(QStringLiteral("running-steps")));
    EXPECT_TRUE(spinUntil([&] { return editor.toPlainText() == answer; }, 15000)) << editor.toPlainText().toStdString();
    EXPECT_EQ(server.count("/api/chat"), 2);
    const QRect result = popupOf(app);
    if (result.isValid()) grab(result).save(screenshotPath(QStringLiteral("steps-pasted")));
    ASSERT_TRUE(app.terminate());

    // The history holds what was said and what the model made of it.
    const QStringList texts = app.historyTexts();
    EXPECT_TRUE(texts.contains(answer)) << texts.join('|').toStdString();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString& t) {
        return t.toLower().contains("tomorrow") || t.toLower().contains("morning");
    })) << texts.join('|').toStdString();
    EXPECT_GE(texts.size(), 2);
}
