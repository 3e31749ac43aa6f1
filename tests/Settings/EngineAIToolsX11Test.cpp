// End to end on the test display: the real program's Engine, Dictation and AI Tools tabs, driven
// with the mouse and keys as a user does, against a scripted Ollama server on loopback.
#include "Settings/SettingsX11.h"

#include "MCP/MCPTestSupport.h"
#include "Base/AtomicFile.h"
#include "support/FakeOllamaServer.h"
#include "Platform/TesseractTextRecognizer.h"

#include <algorithm>
#include <QFile>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace {

using namespace settings_x11;

// Where a word shows as a whole word inside an area, or a null point.
QPoint findExactWordOnce(const QRect& area, const QString& word) {
    const QImage shot =
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    const QImage grey = shot.convertToFormat(QImage::Format_Grayscale8);
    const auto document =
        TesseractTextRecognizer().recognizeDocument(grey.scaled(grey.size() * 3, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    if (!document) return {};
    const auto at = [&](const RecognizedWord& w) {
        return QPoint(area.x() + int(w.box.midX() * area.width()), area.y() + int((1 - w.box.midY()) * area.height()));
    };
    for (const RecognizedText& paragraph : document->paragraphs)
        if (paragraph.words)
            for (const RecognizedWord& w : *paragraph.words)
                if (w.transcript == word) return at(w);
    for (const RecognizedTable& table : document->tables)
        for (const auto& row : table.rows)
            for (const RecognizedCell& cell : row)
                if (cell.content.words)
                    for (const RecognizedWord& w : *cell.content.words)
                        if (w.transcript == word) return at(w);
    return {};
}

// Where the word shows in the area. The recogniser may take a button among captions for part
// of a table and lose its words; a band of the area at a time has no such table.
QPoint findExactWord(const QRect& area, const QString& word) {
    const QPoint whole = findExactWordOnce(area, word);
    if (!whole.isNull()) return whole;
    constexpr int band = 60;
    for (int top = area.top(); top < area.bottom(); top += band / 2) {
        const QPoint found = findExactWordOnce(QRect(area.left(), top, area.width(), std::min(band, area.bottom() - top)), word);
        if (!found.isNull()) return found;
    }
    return {};
}

// The coloured caption left of a button, read as black on white.
QString readLeftOf(const QPoint& button, int width = 360) {
    const QRect area(button.x() - 40 - width, button.y() - 12, width, 24);
    QImage shot = QGuiApplication::primaryScreen()
                      ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                      .toImage()
                      .convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            shot.setPixel(x, y, QColor(shot.pixel(x, y)).lightness() < 200 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return TesseractTextRecognizer()
        .recognizeLines(shot.scaled(shot.size() * 4, Qt::KeepAspectRatio, Qt::SmoothTransformation))
        .join(QLatin1Char(' '));
}

void click(const QPoint& at) {
    tool(QStringLiteral("xdotool"), {"mousemove", QString::number(at.x()), QString::number(at.y())});
    tool(QStringLiteral("xdotool"), {"click", "1"});
}

class SettingsTabsX11 : public SettingsWindowX11 {
protected:
    // Opens the settings from the tray menu and picks a tab by its row below "Engine".
    QString openTab(QuilloryProcess& app, int rowsBelowEngine, const QString& title) {
        if (!openMenu(app).isValid()) return {};
        chooseSettingsItem();
        QString window;
        if (!spinUntil([&] { return !(window = settingsWindow()).isEmpty(); }, 10000)) return {};
        settingsTitleReads(window, QStringLiteral("General"));
        const QRect g = geometry(window);
        const QPoint engine = waitForColour(QRect(g.x(), g.y() - 30, 198, 200), QColor(0x58, 0x56, 0xD6));
        if (engine.isNull()) return {};
        click(engine);
        for (int i = 0; i < rowsBelowEngine; ++i) tool(QStringLiteral("xdotool"), {"key", "Down"});
        if (!settingsTitleReads(window, title)) return {};
        return window;
    }
    QRect form(const QString& window) {
        const QRect g = geometry(window);
        return QRect(g.x() + 198, g.y() - 30, g.width() - 198, g.height() + 30);
    }
    // Waits for a word to show in the form and gives where it is. The form is read whole, and where
    // the recogniser's layout analysis of it loses the word, in overlapping bands of a few rows.
    QPoint waitForWord(const QString& window, const QString& word, int limitMs = 10000) {
        const auto area = [&] { return form(window); };
        const auto inBands = [&](const QRect& f) {
            for (int y = f.top(); y < f.bottom(); y += 50) {
                const QPoint found = findExactWord(QRect(f.x(), y, f.width(), 100).intersected(f), word);
                if (!found.isNull()) return found;
            }
            return QPoint();
        };
        QPoint at;
        spinUntil([&] {
            if (!(at = findExactWord(area(), word)).isNull()) return true;
            return !(at = inBands(area())).isNull();
        }, limitMs);
        if (at.isNull()) {
            const QRect f = area();
            QGuiApplication::primaryScreen()->grabWindow(0, f.x(), f.y(), f.width(), f.height()).save(
                QCoreApplication::applicationDirPath() + QStringLiteral("/../settings-screenshots/x11-missing-") + word + ".png");
            ADD_FAILURE() << "no “" << word.toStdString() << "” in: " << readScreen(f).toStdString();
        }
        return at;
    }
    void scrollFormDown(const QString& window) {
        const QPoint middle = form(window).center();
        tool(QStringLiteral("xdotool"), {"mousemove", QString::number(middle.x()), QString::number(middle.y())});
        for (int i = 0; i < 10; ++i) tool(QStringLiteral("xdotool"), {"click", "5"});
    }

    static mcp_test::RawReply ping(quint16 port, const QString& token) {
        const QByteArray body = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
        return mcp_test::exchange(port, mcp_test::post(body, {"Host: 127.0.0.1:" + QByteArray::number(port),
                                                              "Authorization: Bearer " + token.toUtf8(),
                                                              "Accept: application/json, text/event-stream",
                                                              "Content-Type: application/json"}));
    }
    struct Discovery {
        quint16 port = 0;
        QString token;
    };
    Discovery discovery() const {
        const nlohmann::json j = nlohmann::json::parse(
            AtomicFile::read(root.path() + QStringLiteral("/data/Quillory/mcp.json")).toStdString(), nullptr, false);
        if (!j.is_object() || !j.contains("port") || !j.contains("token")) return {};
        return {quint16(j["port"].get<int>()), QString::fromStdString(j["token"].get<std::string>())};
    }
};

TEST_F(SettingsTabsX11, RefreshThenRunTestShowsTheTranslationAndAStalledServerHoldsUpNothing) {
    FakeOllamaServer server;
    server.models = {"gemma3:4b"};
    server.capabilities = {{"gemma3:4b", {"completion"}}};
    server.chat.lines = {{FakeOllamaServer::contentLine("Bonjour, mon ami !"), 0}, {FakeOllamaServer::doneLine(), 0}};
    QuilloryProcess app(root.path(), {{QStringLiteral("didShowOnboarding"), true}, {QStringLiteral("ollamaHost"), server.baseAddress()}});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Quillory started")));
    const QString window = openTab(app, 0, QStringLiteral("Engine"));
    ASSERT_FALSE(window.isEmpty());

    const int listed = server.count("/api/tags");
    const QPoint refresh = waitForWord(window, QStringLiteral("Refresh"));
    ASSERT_FALSE(refresh.isNull());
    click(refresh);
    EXPECT_TRUE(spinUntil([&] { return server.count("/api/tags") > listed; }, 5000)) << "the button asked nothing";
    QString status;
    EXPECT_TRUE(spinUntil([&] { return (status = readLeftOf(refresh)).contains("Connected"); }, 8000)) << status.toStdString();

    scrollFormDown(window);
    const QPoint run = waitForWord(window, QStringLiteral("Run"));
    ASSERT_FALSE(run.isNull());
    click(run);
    QString result;
    EXPECT_TRUE(spinUntil([&] { return (result = readLeftOf(run)).contains("mon ami"); }, 15000))
        << result.toStdString();
    EXPECT_EQ(server.count("/api/chat"), 1);

    // A server that never answers: the popup still comes on a copy while the listing waits.
    server.tagsStall = true;
    scrollFormDown(window);
    tool(QStringLiteral("xdotool"), {"mousemove", "10", "10"});
    // Away from the form, whatever the pointer hovered lets go (a tooltip goes) and the form holds still.
    ASSERT_TRUE(waitForMenuGone(app, window)) << "a tooltip stays";
    ASSERT_TRUE(e2e::waitUntilStill(form(window)));
    const QPoint again = waitForWord(window, QStringLiteral("Refresh"));
    ASSERT_FALSE(again.isNull());
    const int before = server.count("/api/tags");
    click(again);
    ASSERT_TRUE(spinUntil([&] { return server.count("/api/tags") > before; }, 5000));
    ASSERT_TRUE(app.waitUntilWatching());  // copies count once the watcher has started
    tool(QStringLiteral("xclip"), {"-selection", "clipboard"}, "Copied while Ollama stalls");
    EXPECT_TRUE(spinUntil([&] {
        for (const auto& w : app.visibleWindows(100))
            if (w.id != window && w.geometry.height() < 600 && w.geometry.height() > 60) return true;
        return false;
    }, 10000)) << "no popup while a refresh waits";
    tool(QStringLiteral("xdotool"), {"key", "Escape"});
    ASSERT_TRUE(app.terminate());
}

TEST_F(SettingsTabsX11, TheSwitchStartsTheServerAndANewTokenRetiresTheOld) {
    QuilloryProcess app(root.path(), {{QStringLiteral("didShowOnboarding"), true}});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Quillory started")));
    const QString window = openTab(app, 7, QStringLiteral("Tools"));
    ASSERT_FALSE(window.isEmpty());

    const QPoint toggle = waitForWord(window, QStringLiteral("Let"));
    ASSERT_FALSE(toggle.isNull());
    click(toggle);
    const QString file = root.path() + QStringLiteral("/data/Quillory/mcp.json");
    ASSERT_TRUE(spinUntil([&] { return discovery().port != 0; }, 10000)) << app.log().toStdString();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const Discovery first = discovery();
    EXPECT_EQ(ping(first.port, first.token).status, 200);
    EXPECT_EQ(ping(first.port, first.token + "x").status, 401);

    const QPoint manual = waitForWord(window, QStringLiteral("Manual"));
    ASSERT_FALSE(manual.isNull());
    click(manual);
    const QPoint regenerate = waitForWord(window, QStringLiteral("Regenerate"));
    ASSERT_FALSE(regenerate.isNull());
    click(regenerate);
    Discovery second;
    ASSERT_TRUE(spinUntil([&] {
        second = discovery();
        return second.port != 0 && second.token != first.token;
    }, 10000)) << "the token stayed";
    EXPECT_EQ(ping(second.port, first.token).status, 401);
    EXPECT_EQ(ping(second.port, second.token).status, 200);
    ASSERT_TRUE(app.terminate());
}

TEST_F(SettingsTabsX11, AWordTypedIntoTheDictionaryIsStored) {
    QuilloryProcess app(root.path(), {{QStringLiteral("didShowOnboarding"), true}});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Quillory started")));
    const QString window = openTab(app, 2, QStringLiteral("Dictation"));
    ASSERT_FALSE(window.isEmpty());
    // The dictionary sits below the steps: scroll until its "Add Word" button shows.
    QPoint add;
    for (int i = 0; i < 4 && add.isNull(); ++i) {
        scrollFormDown(window);
        EXPECT_TRUE(e2e::waitUntilStill(form(window))) << "the form keeps moving";  // nothing tells when it has scrolled
        add = findExactWord(form(window), QStringLiteral("Word"));
    }
    ASSERT_FALSE(add.isNull()) << readScreen(form(window)).toStdString();
    // The click gives the new row the focus; the program takes the typing after it, in order.
    click(add);
    tool(QStringLiteral("xdotool"), {"type", "--delay", "30", "Dravenholt"});
    const QString defaults = root.path() + QStringLiteral("/config/Quillory/defaults.json");
    EXPECT_TRUE(spinUntil([&] {
        const nlohmann::json j = nlohmann::json::parse(AtomicFile::read(defaults).toStdString(), nullptr, false);
        return j.is_object() && j.contains("dictationVocabularyWords") &&
               j["dictationVocabularyWords"].dump().find("Dravenholt") != std::string::npos;
    }, 8000)) << AtomicFile::read(defaults).toStdString();
    ASSERT_TRUE(app.terminate());
}

}  // namespace
