// The review's rows for each kind of action, its samples and the imported script's check, and
// the destination picker with its dialogs and the webhook sheet, over a view driven by hand.
#include "Settings/BuilderFixture.h"

#include "Settings/ActionReview.h"
#include "Settings/DestinationPicker.h"
#include "support/DesktopFiles.h"
#include "support/EventLoopUtil.h"
#include "support/WaitFor.h"

#include <QDir>

#include <gtest/gtest.h>

using settings_test::BuilderFixture;
using ActionReview::Role;
using BuildState = ActionDraft::BuildState;
using Panel = ActionBuilderModel::Panel;

namespace {

class ActionReviewTest : public ::testing::Test, protected BuilderFixture {
protected:
    QList<int> numbers() {
        QList<int> list;
        for (const ActionReview::Row& row : ActionReview::rows(model)) list.append(row.number);
        return list;
    }
    QString firstLine(int number) {
        const auto row = ActionReview::row(model, number);
        return row && !row->lines.isEmpty() ? row->lines.first().text : QString();
    }
    ActionReview::Button button(const QString& title) {
        const std::optional<ActionReview::Row> buttons = ActionReview::row(model, 12);
        for (const ActionReview::Button& b : buttons->buttons)
            if (b.title == title) return b;
        ADD_FAILURE() << "no button " << title.toStdString();
        return {};
    }
    QString script = QStringLiteral("function transform(input) { return input.toUpperCase(); }");
};

TEST_F(ActionReviewTest, RowsFollowTheKindOfAction) {
    const QString promptText = QStringLiteral("Runs as an AI prompt each time you use it.");
    const QString smartText = QStringLiteral(
        "Smart action — the AI replies with a command (open a link, produce text, or nothing) and Quillory carries it "
        "out. Runs on-device even for \"open\"-style requests.");
    struct Case {
        const char* label;
        std::function<void(ActionDraft&)> set;
        bool withScript;
        QList<int> rows;
        QString kind;
    };
    const Case cases[] = {
        {"script", [](ActionDraft&) {}, true, {2, 4, 6, 12}, "Runs as a script — no AI at run time, so it's fast and consistent."},
        {"smart", [](ActionDraft& v) { v.newActionPrompt = QStringLiteral("Open it in the browser"); }, false,
         {2, 4, 6, 10, 12}, smartText},
        {"smart ignores the ratio",
         [](ActionDraft& v) {
             v.newActionPrompt = QStringLiteral("PLAY it");
             v.reviewMinOutputRatio = 0.7;
         },
         false, {2, 4, 6, 10, 12}, smartText},
        {"prompt", [](ActionDraft&) {}, false, {2, 4, 6, 8, 10, 12}, promptText},
        {"prompt with ratio", [](ActionDraft& v) { v.reviewMinOutputRatio = 0.7; }, false, {2, 4, 6, 8, 9, 10, 12}, promptText},
        {"image source", [](ActionDraft& v) { v.reviewImageSource = QStringLiteral("colors"); }, false,
         {2, 4, 5, 6, 8, 10, 12}, promptText},
        {"folder", [](ActionDraft& v) { v.reviewDestination = QStringLiteral("file:/tmp/Out"); }, false,
         {2, 4, 6, 7, 8, 10, 12}, promptText},
        {"appended file", [](ActionDraft& v) { v.reviewDestination = QStringLiteral("file-append:/tmp/a.txt"); }, false,
         {2, 4, 6, 8, 10, 12}, promptText},
        {"failed generation", [](ActionDraft& v) { v.scriptGenerationFailed = true; }, false, {2, 3, 4, 6, 8, 10, 12},
         promptText},
        {"import", [](ActionDraft& v) { v.importedShare = true; }, true, {1, 2, 4, 6, 12}, {}},
        {"fork", [](ActionDraft& v) { v.forkSourceID = QStringLiteral("fix"); }, false, {1, 2, 4, 6, 8, 10, 12}, promptText},
        {"fork of an unknown id", [](ActionDraft& v) { v.forkSourceID = QStringLiteral("nope"); }, false,
         {2, 4, 6, 8, 10, 12}, promptText},
        {"rebuilt fork",
         [](ActionDraft& v) {
             v.forkSourceID = QStringLiteral("fix");
             v.reconstructingID = QUuid::createUuid();
         },
         false, {2, 4, 6, 8, 10, 12}, promptText},
    };
    for (const Case& c : cases) {
        model.resetBuild();
        view->actionBuilder().draft().newActionName = QStringLiteral("Shout");
        view->actionBuilder().draft().newActionPrompt = QStringLiteral("Make it loud");
        c.set(model.draft());
        model.enterReview(c.withScript ? std::optional<QString>(script) : std::nullopt);
        EXPECT_EQ(numbers(), c.rows) << c.label;
        if (!c.kind.isEmpty()) EXPECT_EQ(firstLine(2), c.kind) << c.label;
        // A script review offers "Use AI Instead", a prompt review "Try as a Script".
        const auto buttons = ActionReview::row(model, 12)->buttons;
        ASSERT_EQ(buttons.size(), 3) << c.label;
        EXPECT_EQ(buttons[1].title, c.withScript ? "Use AI Instead" : "Try as a Script") << c.label;
    }
}

TEST_F(ActionReviewTest, BannersNotesAndTheLengthGuard) {
    view->actionBuilder().draft().newActionName = QStringLiteral("Fix (imported)");
    view->actionBuilder().draft().importedShare = true;
    view->actionBuilder().draft().importRenamedFrom = QStringLiteral("Fix");
    model.enterReview(std::nullopt);
    auto banner = ActionReview::row(model, 1)->lines;
    ASSERT_EQ(banner.size(), 2);
    EXPECT_EQ(banner[0], (ActionReview::Line{"tray.and.arrow.down",
                                             "Imported action “Fix (imported)” — review what it does before saving.",
                                             Role::orange}));
    EXPECT_EQ(banner[1].text, "Renamed from “Fix” — that’s a built-in action’s name, and two actions sharing one are "
                              "ambiguous wherever an action is referenced by name.");

    model.resetBuild();
    view->actionBuilder().draft().forkSourceID = QStringLiteral("fix");
    view->actionBuilder().draft().reviewMinOutputRatio = 0.55;
    model.enterReview(std::nullopt);
    EXPECT_EQ(firstLine(1), "Your own version of the built-in “Fix”. Saving adds it as a new custom action — “Fix” is "
                            "untouched, and anything already pointing at it keeps working.");
    const auto guard = ActionReview::row(model, 9);
    ASSERT_TRUE(guard);
    EXPECT_EQ(guard->control, "Reject a result shorter than 55% of the original");
    EXPECT_EQ(guard->lines.first().role, Role::secondary);
    EXPECT_TRUE(guard->lines.first().text.startsWith("Kept from the built-in."));
    view->actionBuilder().draft().reviewKeepsLengthGuard = false;
    EXPECT_EQ(ActionReview::row(model, 9)->lines.first().role, Role::orange);
    EXPECT_TRUE(firstLine(9).startsWith("Off — your version can return a result of any length"));
    EXPECT_EQ(ActionReview::percentText(0.7), "70%");

    EXPECT_TRUE(firstLine(8).startsWith("Off — this action only ever sees the text you ran it on."));
    view->actionBuilder().draft().reviewUsesContext = true;
    EXPECT_TRUE(firstLine(8).contains("All of it stays on this computer.")) << firstLine(8).toStdString();

    for (const auto& [raw, ending] : {std::pair{"ocr", "extracted text."}, std::pair{"colors", "dominant colors."},
                                      std::pair{"stats", "stats (size, brightness, hue)."}}) {
        view->actionBuilder().draft().reviewImageSource = QString::fromLatin1(raw);
        EXPECT_TRUE(firstLine(5).endsWith(QLatin1String(ending))) << firstLine(5).toStdString();
    }
    view->actionBuilder().draft().reviewImageSource = QStringLiteral("bogus");
    EXPECT_FALSE(ActionReview::row(model, 5)) << "an unknown image source is copied text";

    // Notes, Reminders and TextEdit stay choosable, and say in place that they can't be reached here.
    for (const char* unreachable : {"notes", "reminders", "textedit"}) {
        view->actionBuilder().draft().reviewDestination = QString::fromLatin1(unreachable);
        const auto destination = ActionReview::row(model, 6);
        ASSERT_EQ(destination->lines.size(), 1) << unreachable;
        EXPECT_EQ(destination->lines.first().role, Role::orange);
        EXPECT_TRUE(destination->lines.first().text.contains("can't be reached on Linux")) << unreachable;
    }
    view->actionBuilder().draft().reviewDestination = QStringLiteral("music");
    EXPECT_TRUE(ActionReview::row(model, 6)->lines.isEmpty());
}

TEST_F(ActionReviewTest, SamplesShowEmptyResultsAndErrors) {
    view->actionBuilder().draft().newActionName = QStringLiteral("Shout");
    model.enterReview(script);
    ASSERT_EQ(preview.calls.size(), 1);
    EXPECT_EQ(preview.arguments.first(), script);
    EXPECT_TRUE(ActionReview::row(model, 2)->samples.isEmpty()) << "no samples before the runs are done";
    preview.answer(0, {{QStringLiteral("https://x.example"), QStringLiteral("HTTPS://X.EXAMPLE")},
                       {QStringLiteral("hello"), QString()},
                       {QStringLiteral("12:00"), QStringLiteral("error: the script timed out")}});
    const auto samples = ActionReview::row(model, 2)->samples;
    EXPECT_EQ(samples, (QList<ActionReview::Sample>{{"https://x.example", "HTTPS://X.EXAMPLE", Role::primary},
                                                    {"hello", "(empty — no result)", Role::primary},
                                                    {"12:00", "error: the script timed out", Role::red}}));
    EXPECT_TRUE(button("Save Action").enabled) << "failing samples do not block saving";
}

TEST_F(ActionReviewTest, AnImportedScriptCanBeSavedOnlyOnceItsCheckPassed) {
    importReview(QStringLiteral("Shared"), script);
    EXPECT_EQ(model.importCheck(), ActionBuilderModel::ImportCheck::pending);
    EXPECT_FALSE(button("Save Action").enabled);
    EXPECT_FALSE(model.saveReviewed(script));
    preview.answer(0, {});
    ASSERT_EQ(validate.calls.size(), 1);
    EXPECT_FALSE(button("Save Action").enabled) << "still pending";
    validate.answer(0, QStringLiteral("the function never uses `input`"));
    EXPECT_EQ(view->actionBuilder().draft().importScriptError, "the function never uses `input`");
    EXPECT_FALSE(button("Save Action").enabled);
    EXPECT_EQ(ActionReview::row(model, 2)->lines.last(),
              (ActionReview::Line{"exclamationmark.triangle.fill",
                                  "This shared script didn't pass Quillory's safety checks (the function never uses "
                                  "`input`). It won't be installed.",
                                  Role::red}));
    EXPECT_FALSE(model.saveReviewed(script));
    EXPECT_TRUE(customActions.actions().isEmpty());

    // "Use AI Instead" installs it as a prompt action.
    model.useAIInstead();
    EXPECT_TRUE(button("Save Action").enabled);
    EXPECT_EQ(numbers(), (QList<int>{1, 2, 4, 6, 8, 10, 12}));
    EXPECT_TRUE(model.saveReviewed(std::nullopt));
    ASSERT_EQ(customActions.actions().size(), 1);
    EXPECT_FALSE(customActions.actions().first().script);

    // A verdict on a script the review no longer shows is ignored; the current one counts.
    importReview(QStringLiteral("First"), QStringLiteral("function transform(input) { return input + 1; }"));
    preview.answer(1, {});
    ASSERT_EQ(validate.calls.size(), 2) << "the first import's check is under way";
    importReview(QStringLiteral("Second"), script);
    preview.answer(2, {});
    ASSERT_EQ(validate.calls.size(), 3);
    validate.answer(1, QStringLiteral("a stale complaint"));
    EXPECT_FALSE(view->actionBuilder().draft().importScriptError);
    EXPECT_EQ(model.importCheck(), ActionBuilderModel::ImportCheck::pending);
    validate.answer(2, std::nullopt);
    EXPECT_EQ(model.importCheck(), ActionBuilderModel::ImportCheck::passed);
    EXPECT_TRUE(button("Save Action").enabled);
    EXPECT_TRUE(model.saveReviewed(script));
    EXPECT_EQ(customActions.actions().last().script, script);
}

// ---- destinations

QList<DestinationPicker::Item> group(const QList<DestinationPicker::Item>& items, const QString& name) {
    QList<DestinationPicker::Item> list;
    for (const auto& item : items)
        if (item.group == name) list.append(item);
    return list;
}

TEST_F(ActionReviewTest, ThePickerGroupsFollowTheCurrentDestination) {
    using Item = DestinationPicker::Item;
    const QString files = QStringLiteral("Save to a file");
    const QString folder = QDir::homePath() + QStringLiteral("/Out");
    view->actionBuilder().draft().reviewDestination = QStringLiteral("file:") + folder;
    auto items = DestinationPicker::reviewItems(model.draft());
    EXPECT_EQ(group(items, files), (QList<Item>{{files, "New file in: ~/Out", "file:" + folder},
                                                {files, "Choose a different folder…", "file-choose"},
                                                {files, "Append to one file…", "file-append-choose"}}));
    EXPECT_EQ(items.first(), (Item{{}, "Clipboard only", ""}));
    EXPECT_TRUE(group(items, "Send to a note app").isEmpty());
    EXPECT_TRUE(group(items, "Run a Shortcut").isEmpty());
    EXPECT_EQ(group(items, "Open an app — result stays on the clipboard"),
              (QList<Item>{{"Open an app — result stays on the clipboard", "Other App…", "app-choose"}}));

    view->actionBuilder().draft().reviewDestination = QStringLiteral("file-append:/var/log/q.txt");
    EXPECT_EQ(group(DestinationPicker::reviewItems(model.draft()), files),
              (QList<Item>{{files, "Append to: /var/log/q.txt", "file-append:/var/log/q.txt"},
                           {files, "New file each time…", "file-choose"},
                           {files, "Choose a different file…", "file-append-choose"}}));

    const QString hooks = QStringLiteral("Send to a webhook");
    view->actionBuilder().draft().reviewDestination = QStringLiteral("webhook:discord:https://h.example/api/hook");
    EXPECT_EQ(group(DestinationPicker::reviewItems(model.draft()), hooks),
              (QList<Item>{{hooks, "h.example (Discord)", view->actionBuilder().draft().reviewDestination}, {hooks, "Edit webhook…", "webhook-choose"}}));
    view->actionBuilder().draft().reviewDestination = QStringLiteral("webhook:raw:no-host-here");
    EXPECT_EQ(DestinationPicker::webhookSummary(view->actionBuilder().draft().reviewDestination), "no-host-here (raw text)");
    view->actionBuilder().draft().reviewDestination.clear();
    EXPECT_EQ(group(DestinationPicker::reviewItems(model.draft()), hooks), (QList<Item>{{hooks, "POST to a webhook…", "webhook-choose"}}));

    view->actionBuilder().draft().reviewNoteApps = {{QStringLiteral("Obsidian"), QStringLiteral("noteapp:obsidian")}};
    view->actionBuilder().draft().reviewShortcuts = {QStringLiteral("Log It")};
    items = DestinationPicker::reviewItems(model.draft());
    EXPECT_EQ(group(items, "Send to a note app"), (QList<Item>{{"Send to a note app", "Obsidian", "noteapp:obsidian"}}));
    EXPECT_EQ(group(items, "Run a Shortcut"), (QList<Item>{{"Run a Shortcut", "Log It", "shortcut:Log It"}}));
}

TEST_F(ActionReviewTest, ChooseValuesOpenTheirDialogAndNeverStay) {
    struct Case {
        const char* previous;
        const char* choose;
        std::optional<QString> answer;  // the dialog's; none: cancelled
        Panel panel;
        const char* expected;
    };
    const Case cases[] = {
        {"file:/tmp/Out", "file-choose", std::nullopt, Panel::folder, "file:/tmp/Out"},
        {"notes", "file-choose", std::nullopt, Panel::folder, ""},
        {"notes", "file-choose", QStringLiteral("/srv/drop"), Panel::folder, "file:/srv/drop"},
        {"file-append:/tmp/a.txt", "file-append-choose", std::nullopt, Panel::appendFile, "file-append:/tmp/a.txt"},
        {"file:/tmp/Out", "file-append-choose", std::nullopt, Panel::appendFile, ""},
        {"maps", "file-append-choose", QStringLiteral("/tmp/b.txt"), Panel::appendFile, "file-append:/tmp/b.txt"},
        {"app:org.gnome.gedit", "app-choose", std::nullopt, Panel::app, ""},
        {"app:org.gnome.gedit", "app-choose", QStringLiteral("/tmp/not-an-app.txt"), Panel::app, ""},
    };
    for (const Case& c : cases) {
        view->actionBuilder().draft().reviewDestination = QString::fromUtf8(c.previous);
        panelsOpened.clear();
        panelAnswers = {c.answer};
        model.chooseDestination(QString::fromUtf8(c.choose));
        EXPECT_EQ(panelsOpened, QList<Panel>{c.panel}) << c.previous << " " << c.choose;
        EXPECT_EQ(view->actionBuilder().draft().reviewDestination, QString::fromUtf8(c.expected)) << c.previous << " " << c.choose;
    }

    // The webhook choice loads the sheet from the previous webhook, or starts it empty.
    view->actionBuilder().draft().reviewDestination = QStringLiteral("webhook:discord:https://h.example/hook");
    model.chooseDestination(QStringLiteral("webhook-choose"));
    EXPECT_TRUE(view->actionBuilder().draft().showWebhookSheet);
    EXPECT_EQ(view->actionBuilder().draft().reviewDestination, "webhook:discord:https://h.example/hook");
    EXPECT_EQ(view->actionBuilder().draft().webhookURL, "https://h.example/hook");
    EXPECT_EQ(view->actionBuilder().draft().webhookPreset, "discord");
    model.cancelWebhook();
    EXPECT_FALSE(view->actionBuilder().draft().showWebhookSheet);
    EXPECT_EQ(view->actionBuilder().draft().reviewDestination, "webhook:discord:https://h.example/hook");

    view->actionBuilder().draft().reviewDestination = QStringLiteral("notes");
    model.chooseDestination(QStringLiteral("webhook-choose"));
    EXPECT_EQ(view->actionBuilder().draft().reviewDestination, "");
    EXPECT_EQ(view->actionBuilder().draft().webhookURL, "");
    EXPECT_EQ(view->actionBuilder().draft().webhookPreset, "json");
    view->actionBuilder().draft().webhookURL = QStringLiteral("  https://hooks.example/abc \t");
    model.saveWebhook();
    EXPECT_EQ(view->actionBuilder().draft().reviewDestination, "webhook:json:https://hooks.example/abc");
    EXPECT_FALSE(view->actionBuilder().draft().showWebhookSheet);

    // Plain values are taken as they are, without a dialog.
    panelsOpened.clear();
    model.chooseDestination(QStringLiteral("browser"));
    EXPECT_EQ(view->actionBuilder().draft().reviewDestination, "browser");
    EXPECT_TRUE(panelsOpened.isEmpty());
}

TEST_F(ActionReviewTest, AnAppChosenTwiceIsListedOnce) {
    DesktopFiles desktop;
    desktop.add(QStringLiteral("home"), QStringLiteral("org/example-Writer.desktop"), "Name=Writer\nExec=writer %U\n");
    const QString path = desktop.root.path() + QStringLiteral("/home/applications/org/example-Writer.desktop");
    for (int i = 0; i < 2; ++i) {
        panelAnswers = {path};
        model.chooseDestination(QStringLiteral("app-choose"));
    }
    EXPECT_EQ(view->actionBuilder().draft().reviewDestination, "app:org-example-Writer");
    EXPECT_EQ(view->actionBuilder().draft().reviewApps, (QList<ActionDraft::NamedTag>{{"Writer", "app:org-example-Writer"}}));
    const auto items = group(DestinationPicker::reviewItems(model.draft()), "Open an app — result stays on the clipboard");
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.first().value, view->actionBuilder().draft().reviewDestination) << "the choice is shown as selected";
}

TEST_F(ActionReviewTest, TheWebhookSheetChecksTheAddress) {
    struct Case {
        const char* typed;
        const char* warning;  // nullptr: none
        bool canSave;
    };
    const Case cases[] = {
        {"", nullptr, false},
        {"   ", nullptr, false},
        {"http://hooks.example/x", "URL must start with https://", false},
        {"https://", "Enter a complete URL, including the host.", false},
        {"HTTPS://hooks.example/x", "URL must start with https://", false},
        {"  https://hooks.example/x\t", nullptr, true},
    };
    for (const Case& c : cases) {
        const auto check = DestinationPicker::checkWebhook(QString::fromUtf8(c.typed));
        EXPECT_EQ(check.warning, c.warning ? std::optional<QString>(QString::fromUtf8(c.warning)) : std::nullopt) << c.typed;
        EXPECT_EQ(check.canSave, c.canSave) << c.typed;
    }
    EXPECT_EQ(DestinationPicker::webhookDestination(QStringLiteral(" https://h.example/x "), QStringLiteral("raw")),
              "webhook:raw:https://h.example/x");
    EXPECT_EQ(DestinationPicker::webhookDestination(QStringLiteral("https://h.example/x"), QStringLiteral("bogus")),
              "webhook:json:https://h.example/x");
    // An address that cannot be saved leaves the destination alone.
    view->actionBuilder().draft().reviewDestination = QStringLiteral("maps");
    view->actionBuilder().draft().webhookURL = QStringLiteral("http://h.example");
    model.saveWebhook();
    EXPECT_EQ(view->actionBuilder().draft().reviewDestination, "maps");
}

TEST_F(ActionReviewTest, TheListMenuOffersTheShortList) {
    using K = DestinationPicker::MenuItem::Kind;
    view->actionBuilder().draft().reviewBrowsers = {{QStringLiteral("Firefox"), QStringLiteral("browser:firefox")}};
    view->actionBuilder().draft().reviewApps = {{QStringLiteral("Writer"), QStringLiteral("app:writer")}};
    view->actionBuilder().draft().reviewShortcuts = {QStringLiteral("Log It Now")};
    const QList<DestinationPicker::MenuItem> expected = {
        {K::pick, "Clipboard only", std::nullopt},
        {K::pick, "Notes — new note (macOS only)", "notes"},
        {K::pick, "Reminders — a reminder per line (macOS only)", "reminders"},
        {K::pick, "TextEdit — new document (macOS only)", "textedit"},
        {K::pick, "Music — search Apple Music", "music"},
        {K::divider, {}, std::nullopt},
        {K::pick, "Open result URL in default browser", "browser"},
        {K::pick, "Open result URL in Firefox", "browser:firefox"},
        {K::divider, {}, std::nullopt},
        {K::pick, "Open Writer with the result", "app:writer"},
        {K::otherApp, "Other App…", std::nullopt},
        {K::divider, {}, std::nullopt},
        {K::pick, "Run Shortcut “Log It Now”", "shortcut:Log It Now"},
    };
    EXPECT_EQ(DestinationPicker::destinationMenuItems(model.draft()), expected);
    view->actionBuilder().draft().reviewShortcuts.clear();
    EXPECT_EQ(DestinationPicker::destinationMenuItems(model.draft()).size(), expected.size() - 2);
}

// Through the real script helper: a shared script that allocates without end fails its samples
// and its check, and this process carries on.
TEST(ActionReviewScriptHelper, AScriptThatEatsMemoryFailsAndQuilloryKeepsRunning) {
    BuilderFixture f;
    f.model.seams.preview = {};
    f.model.seams.validate = {};
    const QString hog = QStringLiteral(
        "function transform(input) { var a = []; for (;;) { a.push(new Array(1000000).fill(input)); } }");
    f.importReview(QStringLiteral("Hog"), hog);
    ASSERT_TRUE(testing_support::spinUntil([&] { return f.model.importCheck() != ActionBuilderModel::ImportCheck::pending; },
                                           40000));
    EXPECT_EQ(f.model.importCheck(), ActionBuilderModel::ImportCheck::failed);
    ASSERT_TRUE(f.view->actionBuilder().draft().importScriptError);
    ASSERT_TRUE(f.view->actionBuilder().draft().scriptPreview);
    ASSERT_EQ(f.view->actionBuilder().draft().scriptPreview->size(), 5);
    for (const auto& [input, output] : *f.view->actionBuilder().draft().scriptPreview)
        EXPECT_TRUE(output.startsWith("error: ")) << input.toStdString() << " → " << output.toStdString();
    EXPECT_FALSE(f.model.canSave());
    // Still here, and scripts still run.
    const ScriptResult after = testing_support::waitFor(
        f.scripts.run(QStringLiteral("function transform(input) { return input + '!'; }"), QStringLiteral("ok")));
    EXPECT_EQ(after.output(), "ok!");
}

}  // namespace
