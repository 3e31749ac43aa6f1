#include "Actions/Destination.h"

#include "support/FakeWorkspace.h"
#include "support/ScriptedEngine.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const Destination::ModelSuggestion& s, std::ostream* os) {
    *os << '(' << s.tag.toStdString() << ", " << s.format.toStdString() << ')';
}

namespace {
const char* const kSafari = "com.apple.Safari";
const char* const kEdge = "com.microsoft.edgemac";
const char* const kBear = "net.shinyfrog.bear";
const char* const kObsidian = "md.obsidian";
}  // namespace

TEST(DestinationSuggest, KeywordRulesPickTheDestination) {
    struct Case {
        const char* instructions;
        QStringList installed;
        QStringList runningNames;  // running apps "org.example.<n>" named n
        const char* expected;
    };
    const Case cases[] = {
        // Files: an explicit path with an extension appends when asked to write or append.
        {"Save a summary to ~/Desktop/notes.md", {}, {}, "file-append:~/Desktop/notes.md"},
        {"Append to ~/log.txt", {}, {}, "file-append:~/log.txt"},
        {"Summarise into ~/log.txt", {}, {}, ""},
        // A standard folder named in words, or a folder word with an explicit path, makes new files.
        {"Export as CSV to the Desktop", {}, {}, "file:~/Desktop"},
        {"Write it into the folder ~/Documents/Reports/", {}, {}, "file:~/Documents/Reports"},
        {"Save it to my home folder", {}, {}, "file:~"},
        // A bare folder path also needs a file-name pattern, and always a write verb.
        {"Save it in ~/Documents/Reports as report.md", {}, {}, "file:~/Documents/Reports"},
        {"Save it in ~/Documents/Reports", {}, {}, ""},
        {"Summarise it in ~/Documents/Reports", {}, {}, ""},
        // Browsers by name, only when installed; edge matches as a word.
        {"Open it in Safari", {kSafari}, {}, "browser:com.apple.Safari"},
        {"Open it in Safari", {}, {}, ""},
        {"a cutting-edge summary", {kEdge}, {}, "browser:com.microsoft.edgemac"},
        {"a cutting-edge summary", {}, {}, ""},
        {"Open the link in Safari", {}, {}, "browser"},
        // Note apps need a verb and an installed app.
        {"Save to Bear", {kBear}, {}, "noteapp:bear"},
        {"Save to Bear", {}, {}, ""},
        {"Bear with me", {kBear}, {}, ""},
        {"Add to Obsidian and Bear", {kBear, kObsidian}, {}, "noteapp:obsidian"},
        // Fixed keywords.
        {"Get directions", {}, {}, "maps"},
        {"Find the song", {}, {}, "music"},
        {"Show it on a web page", {}, {}, "browser"},
        // Running apps by whole-word name, their names taken literally.
        {"Translate to French", {}, {}, ""},
        {"Translate to French", {}, {"French"}, "app:org.example.French"},
        {"Translate to Frenchy", {}, {"French"}, ""},
        {"Paste into A+B Studio", {}, {"A+B Studio"}, "app:org.example.A+B Studio"},
        {"Forward it to MailXBox", {}, {"Mail.Box"}, ""},
        {"Forward it to Mail.Box", {}, {"Mail.Box"}, "app:org.example.Mail.Box"},
        {"Hand it to Tool (beta", {}, {"Tool (beta"}, "app:org.example.Tool (beta"},
        {"Summarise this", {}, {"Summary"}, ""},
    };
    for (const Case& c : cases) {
        FakeWorkspace workspace;
        for (const QString& id : c.installed) workspace.installed.insert(id, id);
        for (const QString& name : c.runningNames)
            workspace.running.append(FakeWorkspace::app(QStringLiteral("org.example.") + name, name));
        EXPECT_EQ(Destination::suggested(workspace, QString::fromUtf8(c.instructions)), QString::fromUtf8(c.expected))
            << c.instructions << " with " << c.installed.join(QLatin1Char(',')).toStdString();
    }
}

// A note, a reminder or a document has no AppleScript app to go to here: the first installed
// note app takes it, else it stays on the clipboard, and nothing later (a running app) is asked.
TEST(DestinationSuggest, NotesRemindersAndDocumentsGoToAnInstalledNoteAppElseTheClipboard) {
    struct Case {
        const char* instructions;
        const char* withoutNoteApp;
        const char* withBearAndThings;
    };
    const Case cases[] = {
        {"Make a note of it", "", "noteapp:bear"},
        {"Keep these notes", "", "noteapp:bear"},
        {"Add to Reminders", "", "noteapp:bear"},
        {"Remind me: add it as a reminder", "", "noteapp:bear"},
        {"Put it in TextEdit", "", "noteapp:bear"},
        {"Create a note in Things", "", "noteapp:things"},
        {"Note it in Obsidian", "", "noteapp:bear"},
        {"Make a note of it in French", "", "noteapp:bear"},
        // Words that only look alike stay out.
        {"Annotate the text", "", ""},
        {"Denote the key terms", "", ""},
    };
    for (const Case& c : cases) {
        for (const bool installed : {false, true}) {
            FakeWorkspace workspace;
            workspace.running.append(FakeWorkspace::app(QStringLiteral("org.example.French"), QStringLiteral("French")));
            if (installed) {
                workspace.installed.insert(QString::fromLatin1(kBear), QStringLiteral("Bear"));
                workspace.installed.insert(QStringLiteral("com.culturedcode.ThingsMac"), QStringLiteral("Things"));
            }
            const QString got = Destination::suggested(workspace, QString::fromUtf8(c.instructions));
            const char* expected = installed ? c.withBearAndThings : c.withoutNoteApp;
            EXPECT_EQ(got, QString::fromUtf8(expected)) << c.instructions << (installed ? " with Bear and Things" : " alone");
            EXPECT_NE(got, QStringLiteral("notes"));
            EXPECT_NE(got, QStringLiteral("reminders"));
            EXPECT_NE(got, QStringLiteral("textedit"));
        }
    }
}

TEST(DestinationSuggest, FormatsFromWordsAndExtensions) {
    const struct {
        const char* instructions;
        const char* format;
    } cases[] = {
        {"Export as CSV to the Desktop", "csv"}, {"as plain text", "txt"},     {"as plaintext", "txt"},
        {"save to notes.txt", "txt"},            {"in Markdown", "md"},        {"write report.md", "md"},
        {"to page.htm", "html"},                 {"as HTML or JSON", "json"},  {"a summary", ""},
        {"plain  text", ""},                     {"the mdfile", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Destination::suggestedFormat(QString::fromUtf8(c.instructions)), QString::fromUtf8(c.format)) << c.instructions;
}

TEST(DestinationSuggest, PathsFromWordsAndStandardFolders) {
    const struct {
        const char* text;
        std::optional<const char*> path;
    } paths[] = {
        {"(~/Desktop),", "~/Desktop"},
        {"/usr", std::nullopt},
        {"/usr/local", "/usr/local"},
        {"save to \"~/Documents/Reports/\".", "~/Documents/Reports"},
        {"keep it in ~ please", "~"},
        {"first /a/b then ~/c", "/a/b"},
        {"line\n~/Notes\tmore", "~/Notes"},
        {"to\u00a0~/x", std::nullopt},  // only spaces, line feeds and tabs split words
        {"~user/x or a/b/c", std::nullopt},
        {"//", "/"},
        {"", std::nullopt},
    };
    for (const auto& c : paths) {
        const auto found = Destination::extractDirectoryPath(QString::fromUtf8(c.text));
        EXPECT_EQ(found, c.path ? std::optional<QString>(QString::fromUtf8(*c.path)) : std::nullopt) << c.text;
    }

    const struct {
        const char* text;
        std::optional<const char*> folder;
    } folders[] = {
        {"to the Desktop", "~/Desktop"},     {"Downloads", "~/Downloads"},   {"my documents", "~/Documents"},
        {"home directory", "~"},             {"home", std::nullopt},        {"desktops", std::nullopt},
        {"Downloads or Desktop", "~/Desktop"},
    };
    for (const auto& c : folders) {
        const auto found = Destination::standardFolderPath(QString::fromUtf8(c.text));
        EXPECT_EQ(found, c.folder ? std::optional<QString>(QString::fromUtf8(*c.folder)) : std::nullopt) << c.text;
    }
}

namespace {
// The model's suggestion for one reply, through the engine runner; the engine keeps what it was sent.
std::optional<Destination::ModelSuggestion> modelSuggestion(Workspace& workspace, const std::shared_ptr<ScriptedEngine>& engine,
                                                            const QString& instructions) {
    const EngineList chain{engine};
    return testing_support::waitFor(Destination::suggestedViaModel(workspace, instructions, chain));
}
}  // namespace

TEST(DestinationSuggest, TheModelIsAskedWithTheFixedTextAndNoTemperature) {
    auto engine = ScriptedEngine::answering(QStringLiteral("scripted"),
                                            {QStringLiteral("Sure! {\"destination\": \"File\", \"path\": \"Desktop\", "
                                                            "\"format\": \"Markdown\"} Hope that helps.")});
    FakeWorkspace workspace;
    EXPECT_EQ(modelSuggestion(workspace, engine, QStringLiteral("Keep a copy")),
              (Destination::ModelSuggestion{QStringLiteral("file:~/Desktop"), QStringLiteral("md")}));
    ASSERT_EQ(engine->requests().size(), 1);
    const TransformRequest& sent = engine->requests().constFirst();
    EXPECT_EQ(sent.prompt, QStringLiteral("Keep a copy"));
    EXPECT_EQ(sent.temperature, std::nullopt);
    const QByteArray expected =
        "You read one instruction a user wrote for a text action and decide where its result should go. Reply with ONE "
        "JSON object and nothing else:\n"
        "{\"destination\": \"<value>\", \"path\": \"<value>\", \"format\": \"<value>\"}\n"
        "\n"
        "\"destination\" is EXACTLY one of:\n"
        "clipboard \xE2\x80\x94 the result only goes to the clipboard. Choose this when the instruction does not ask to "
        "send, save, or open the result somewhere.\n"
        "file \xE2\x80\x94 save the result as a NEW file; put the folder in \"path\".\n"
        "append \xE2\x80\x94 add the result to the end of ONE existing file; put that file in \"path\".\n"
        "music \xE2\x80\x94 search Apple Music for the result.\n"
        "maps \xE2\x80\x94 open the result as a place or address in Apple Maps.\n"
        "browser \xE2\x80\x94 open the result as a web link in the browser.\n"
        "\n"
        "\"path\" \xE2\x80\x94 only for file or append, as an absolute path or one starting with ~ (for example "
        "~/Desktop or ~/Documents/log.md). Use \"\" otherwise.\n"
        "\"format\" \xE2\x80\x94 only for file: one of md, txt, json, csv, html, or auto. Use auto unless a format is "
        "clearly named.\n"
        "\n"
        "The instruction may be in any language; judge by meaning, not specific words. When unsure, choose clipboard.";
    EXPECT_EQ(sent.instructions.toUtf8(), expected);

    // With note apps installed, the prompt names those and only those.
    workspace.installed.insert(QString::fromLatin1(kObsidian), QStringLiteral("Obsidian"));
    workspace.installed.insert(QString::fromLatin1(kBear), QStringLiteral("Bear"));
    const QString withApps = Destination::suggestionInstructions(workspace);
    EXPECT_TRUE(withApps.contains(QStringLiteral("\nobsidian, bear \u2014 send the result to that note app.\n")));
    EXPECT_FALSE(withApps.contains(QStringLiteral("drafts")));
    EXPECT_FALSE(withApps.contains(QStringLiteral("things")));
    for (const QString& macOnly : {QStringLiteral("Apple Notes"), QStringLiteral("TextEdit"), QStringLiteral("notes \u2014")})
        EXPECT_FALSE(withApps.contains(macOnly)) << macOnly.toStdString();
}

TEST(DestinationSuggest, TheModelsReplyBecomesADestination) {
    using S = Destination::ModelSuggestion;
    struct Case {
        const char* reply;
        const char* instructions;
        bool obsidianInstalled;
        std::optional<S> expected;
    };
    const Case cases[] = {
        {R"({"destination": "append", "path": "~/Documents/"})", "Keep it", false, S{"file:~/Documents", ""}},
        {R"({"destination": "append", "path": " ~/log.md ", "format": "json"})", "Keep it", false, S{"file-append:~/log.md", ""}},
        {R"({"destination": "append", "path": "~/Reports", "format": "csv"})", "Keep it", false, S{"file:~/Reports", "csv"}},
        {R"({"destination": "append"})", "Keep it", false, S{"file:~/Documents", ""}},
        {R"({"destination": "append", "path": ""})", "Add it to ~/daily.txt", false, S{"file-append:~/daily.txt", ""}},
        {R"({"destination": "file", "path": "somewhere", "format": "auto"})", "Keep it in Downloads", false,
         S{"file:~/Downloads", ""}},
        {R"({"destination": "file", "path": 7, "format": "TEXT"})", "Keep it", false, S{"file:~/Documents", "txt"}},
        // Only what was offered is taken: Notes and TextEdit do not deliver here.
        {R"({"destination": " Notes\t"})", "Keep it", false, S{"", ""}},
        {R"({"destination": "notes"})", "Keep it", true, S{"", ""}},
        {R"({"destination": "textedit"})", "Keep it", false, S{"", ""}},
        {R"({"destination": "maps"})", "Keep it", false, S{"maps", ""}},
        {R"({"destination": "music"})", "Keep it", false, S{"music", ""}},
        {R"({"destination": "browser", "format": "md"})", "Open it", false, S{"browser", ""}},
        {R"({"destination": "obsidian"})", "Keep it", true, S{"noteapp:obsidian", ""}},
        {R"({"destination": "obsidian"})", "Keep it", false, S{"", ""}},
        {R"({"destination": "clipboard", "path": "~/x", "format": "md"})", "Keep it", false, S{"", ""}},
        {R"({"destination": "reminders"})", "Keep it", false, S{"", ""}},
        {R"({"destination": "fax"})", "Keep it", false, S{"", ""}},
        {R"({"destination": 3})", "Keep it", false, S{"", ""}},
        {"I would put it on the clipboard.", "Keep it", false, std::nullopt},
    };
    for (const Case& c : cases) {
        FakeWorkspace workspace;
        if (c.obsidianInstalled) workspace.installed.insert(QString::fromLatin1(kObsidian), QStringLiteral("Obsidian"));
        auto engine = ScriptedEngine::answering(QStringLiteral("scripted"), {QString::fromUtf8(c.reply)});
        EXPECT_EQ(modelSuggestion(workspace, engine, QString::fromUtf8(c.instructions)), c.expected) << c.reply;
    }

    // An engine that gives nothing leaves no suggestion.
    auto silent = ScriptedEngine::unavailable(QStringLiteral("scripted"), QStringLiteral("not here"));
    FakeWorkspace workspace;
    EXPECT_EQ(modelSuggestion(workspace, silent, QStringLiteral("Save it to the Desktop")), std::nullopt);
}
