// The custom action list as plain data: rows and chips, ordering, rebuild and delete, the share
// link and the action file, and the import review a received action opens.
#include "Settings/BuilderFixture.h"
#include "support/MissingCollaborator.h"

#include "Actions/ActionShare.h"
#include "Actions/ActionUsage.h"
#include "Clipboard/ClipboardWriter.h"
#include "Settings/ActionReview.h"
#include "Settings/CustomActionListModel.h"
#include "support/FakePasteboard.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

using settings_test::BuilderFixture;
using BuildState = ActionDraft::BuildState;
using Chip = CustomActionListModel::Chip;

namespace {

class CustomActionListModelTest : public ::testing::Test, protected BuilderFixture {
protected:
    CustomActionListModel& list = view->customActionList();

    CustomAction add(const QString& name, std::function<void(CustomActionStore::Fields&)> edit = {}) {
        CustomActionStore::Fields fields;
        fields.name = name;
        fields.prompt = name + QStringLiteral(" instructions");
        if (edit) edit(fields);
        return customActions.add(fields);
    }
    QStringList names() const {
        QStringList out;
        for (const CustomAction& a : customActions.actions()) out << a.name;
        return out;
    }
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    static SharedAction shared(const QString& name) {
        SharedAction s;
        s.name = name;
        s.prompt = QStringLiteral("Make it shine");
        return s;
    }
    QStringList bannerLines(ActionReview::Role role) const {
        QStringList out;
        if (const auto banner = ActionReview::row(model, 1))
            for (const ActionReview::Line& line : banner->lines)
                if (line.role == role) out << line.text;
        return out;
    }
};

TEST_F(CustomActionListModelTest, TheBrowserListingAndTheOllamaCheckHaveToBeHandedIn) {
    using Env = SettingsModel::Environment;
    testing_support::expectEachMissingOneIsNamed<Env>(
        {
            {"browser listing", [](Env& e) { e.installedBrowsers = nullptr; }},
            {"Ollama check", [](Env& e) { e.ollamaInstalled = nullptr; }},
        },
        [this] { return environment(); },
        [](Env env) {
            SettingsModel settings({}, std::move(env));
            settings.customActionList();
        });
}

TEST_F(CustomActionListModelTest, RowsCaptionAndShowAllFollowTheNumberOfActions) {
    struct Case {
        int actions;
        int rows;
        bool caption;
        std::optional<QString> toggle;
    };
    const Case cases[] = {{0, 0, false, std::nullopt},
                          {1, 1, false, std::nullopt},
                          {2, 2, true, std::nullopt},
                          {5, 5, true, std::nullopt},
                          {6, 5, true, QStringLiteral("Show All 6 Actions…")}};
    for (const Case& c : cases) {
        while (!customActions.actions().isEmpty()) customActions.remove(customActions.actions().first().id);
        for (int i = 0; i < c.actions; ++i) add(QStringLiteral("A%1").arg(i));
        SCOPED_TRACE(c.actions);
        EXPECT_EQ(list.rows().size(), c.rows);
        EXPECT_EQ(list.caption().has_value(), c.caption);
        const auto toggle = list.showAllButton();
        EXPECT_EQ(toggle ? std::optional<QString>(toggle->label) : std::nullopt, c.toggle);
    }
    EXPECT_EQ(list.showAllButton()->symbol, "chevron.down");
    list.toggleShowAll();
    EXPECT_EQ(list.rows().size(), 6);
    EXPECT_EQ(list.rows().last().name, "A5");
    EXPECT_EQ(*list.showAllButton(), (CustomActionListModel::ToggleButton{QStringLiteral("Show Fewer"), QStringLiteral("chevron.up")}));
}

TEST_F(CustomActionListModelTest, ChipsAndTheirHelpTexts) {
    struct Case {
        const char* what;
        std::function<void(CustomActionStore::Fields&)> edit;
        QList<Chip> chips;
        bool reset;
    };
    const QString clipboard = QStringLiteral("→ Clipboard");
    const QString where = QStringLiteral("Where this action's result goes — click to change");
    const Chip toClipboard{clipboard, {}, where};
    const Case cases[] = {
        {"plain prompt", {}, {toClipboard}, false},
        {"fork of Fix, half length",
         [](auto& f) {
             f.forkedFrom = QStringLiteral("fix");
             f.minOutputRatio = 0.5;
         },
         {{QStringLiteral("FROM FIX"), {}, QStringLiteral("Your own version of the built-in “Fix” — Fix itself is unchanged")},
          {QStringLiteral("LENGTH CHECK"), {},
           QStringLiteral("A result shorter than 50% of your text is rejected — that is how a dropped sentence gets caught")},
          toClipboard},
         true},
        {"a third", [](auto& f) { f.minOutputRatio = 0.333; },
         {{QStringLiteral("LENGTH CHECK"), {},
           QStringLiteral("A result shorter than 33% of your text is rejected — that is how a dropped sentence gets caught")},
          toClipboard},
         false},
        {"unknown fork", [](auto& f) { f.forkedFrom = QStringLiteral("nope"); }, {toClipboard}, true},
        {"script with colours and context",
         [](auto& f) {
             f.script = QStringLiteral("function transform(i){return i}");
             f.imageSource = QStringLiteral("colors");
             f.usesContext = true;
         },
         {{QStringLiteral("SCRIPT"), {}, std::nullopt},
          {QStringLiteral("CONTEXT"), QStringLiteral("rectangle.3.group"),
           QStringLiteral("This action also sees the app you're working in, your last few clips, and the last thing "
                          "Quillory pasted — all on this computer")},
          {QStringLiteral("Colors"), QStringLiteral("camera.viewfinder"),
           QStringLiteral("Runs on screenshots — the image's dominant colors feed this action")},
          toClipboard},
         false},
        {"unknown image source, unparsable destination",
         [](auto& f) {
             f.imageSource = QStringLiteral("pixels");
             f.destination = QStringLiteral("carrier-pigeon:home");
         },
         {toClipboard},
         false},
        {"a folder", [](auto& f) { f.destination = QStringLiteral("file:/home/u/Out"); },
         {{QStringLiteral("→ Out"), {}, where}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CustomAction action = add(QString::fromLatin1(c.what), c.edit);
        const CustomActionListModel::Row row = list.row(action);
        EXPECT_EQ(row.chips, c.chips);
        EXPECT_EQ(row.hasReset, c.reset);
        EXPECT_EQ(row.icon, action.script ? "function" : "sparkles");
    }
}

TEST_F(CustomActionListModelTest, UsageChipCountsRuns) {
    const CustomAction action = add(QStringLiteral("Counted"));
    EXPECT_FALSE(list.row(action).usage);
    ActionUsage::record(action.actionID(), defaults);
    EXPECT_EQ(list.row(action).usage, "Used 1×");
    EXPECT_EQ(list.row(action).usageHelp, "This action has run 1 time");
    ActionUsage::record(action.actionID(), defaults);
    EXPECT_EQ(list.row(action).usage, "Used 2×");
    EXPECT_EQ(list.row(action).usageHelp, "This action has run 2 times");
}

TEST_F(CustomActionListModelTest, MoveMenuAndDrops) {
    const CustomAction a = add(QStringLiteral("A")), b = add(QStringLiteral("B")), c = add(QStringLiteral("C"));
    using M = CustomActionListModel::MoveMenu;
    EXPECT_EQ(list.moveMenu(a.id), (M{false, false, true, true}));
    EXPECT_EQ(list.moveMenu(b.id), (M{true, true, true, true}));
    EXPECT_EQ(list.moveMenu(c.id), (M{true, true, false, false}));
    EXPECT_EQ(list.moveMenu(QUuid::createUuid()), (M{}));

    list.dragEntered(a.id);
    EXPECT_TRUE(list.rows().first().isDropTarget);
    list.dragLeft(b.id);  // another row's leave keeps the highlight
    EXPECT_EQ(list.dropTarget(), a.id);
    EXPECT_TRUE(list.drop(CustomActionListModel::dragText(c.id), a.id));
    EXPECT_EQ(names(), (QStringList{"C", "A", "B"}));
    EXPECT_FALSE(list.dropTarget());

    EXPECT_TRUE(list.drop(CustomActionListModel::dragText(a.id), a.id));
    EXPECT_EQ(names(), (QStringList{"C", "A", "B"}));
    list.dragEntered(b.id);
    EXPECT_FALSE(list.drop(QStringLiteral("hello"), b.id));
    EXPECT_EQ(names(), (QStringList{"C", "A", "B"}));
    EXPECT_FALSE(list.dropTarget()) << "a refused drop still clears the highlight";

    list.move(b.id, CustomActionListModel::Move::toTop);
    list.move(c.id, CustomActionListModel::Move::toBottom);
    EXPECT_EQ(names(), (QStringList{"B", "A", "C"}));
    const CustomAction single = add(QStringLiteral("S"));
    while (customActions.actions().size() > 1) customActions.remove(customActions.actions().first().id);
    EXPECT_EQ(list.moveMenu(single.id), (M{}));
}

TEST_F(CustomActionListModelTest, RebuildFillsTheFormAfterClearingAnImportReview) {
    const CustomAction fork = add(QStringLiteral("My Fix"), [](auto& f) {
        f.forkedFrom = QStringLiteral("fix");
        f.destination = QStringLiteral("file:/tmp/out");
        f.fileFormat = QStringLiteral("md");
        f.engine = QStringLiteral("ollama");
        f.usesContext = true;
    });
    importReview(QStringLiteral("Shared"), std::nullopt);
    view->actionBuilder().draft().importRenamedFrom = QStringLiteral("Shared one");
    list.rebuild(fork.id);
    EXPECT_EQ(view->actionBuilder().draft().buildState, BuildState::editing);
    EXPECT_EQ(view->actionBuilder().draft().newActionName, "My Fix");
    EXPECT_EQ(view->actionBuilder().draft().newActionPrompt, "My Fix instructions");
    EXPECT_EQ(view->actionBuilder().draft().reviewDestination, "file:/tmp/out");
    EXPECT_EQ(view->actionBuilder().draft().reviewFormat, "md");
    EXPECT_EQ(view->actionBuilder().draft().reviewEngine, "ollama");
    EXPECT_TRUE(view->actionBuilder().draft().reviewUsesContext);
    EXPECT_EQ(view->actionBuilder().draft().reviewMinOutputRatio, 0.7) << "the built-in's ratio";
    EXPECT_FALSE(view->actionBuilder().draft().reviewKeepsLengthGuard);
    EXPECT_EQ(view->actionBuilder().draft().forkSourceID, "fix");
    EXPECT_EQ(view->actionBuilder().draft().reconstructingID, fork.id);
    EXPECT_FALSE(view->actionBuilder().draft().importedShare);
    EXPECT_FALSE(view->actionBuilder().draft().importRenamedFrom);
    EXPECT_EQ(model.focusedField(), ActionBuilderModel::kNameField);
    EXPECT_EQ(customActions.actions().size(), 1) << "the store waits for the save";
}

TEST_F(CustomActionListModelTest, DeleteAsksFirstAndClearsTheUnfoldedScript) {
    const CustomAction keep = add(QStringLiteral("Keep"));
    const CustomAction gone = add(QStringLiteral("Gone"), [](auto& f) { f.script = QStringLiteral("function transform(i){return i}"); });
    list.toggleScript(gone.id);
    EXPECT_EQ(list.rows().last().shownScript, "function transform(i) {\n  return i\n}");
    list.requestDelete(gone.id);
    EXPECT_EQ(list.deleteTitle(), "Delete “Gone”?");
    EXPECT_EQ(list.deleteMessage(), "This permanently removes “Gone”. This can’t be undone.");
    list.cancelDelete();
    EXPECT_EQ(customActions.actions().size(), 2);
    EXPECT_FALSE(list.pendingDelete());
    list.requestDelete(gone.id);
    list.confirmDelete();
    EXPECT_EQ(names(), QStringList{"Keep"});
    EXPECT_FALSE(list.expandedScript());
    EXPECT_FALSE(list.pendingDelete());
    EXPECT_EQ(list.rows().first().id, keep.id);
}

TEST_F(CustomActionListModelTest, ShareLinkCarriesTheActionButNotItsIdentityOrWebhook) {
    FakePasteboard pasteboard;
    list.seams.pasteboard = &pasteboard;
    const CustomAction hook = add(QStringLiteral("Post it ünïcode ✓?"), [](auto& f) {
        f.destination = QStringLiteral("webhook:json:https://hooks.example/secret-token");
        f.envelope = true;
        f.minOutputRatio = 0.5;
    });
    ASSERT_TRUE(list.copyShareLink(hook.id));
    const QString link = QString::fromUtf8(pasteboard.contents.value(PasteboardType::string));
    ASSERT_TRUE(link.startsWith(QStringLiteral("https://quillory.ai/a/#"))) << link.toStdString();
    EXPECT_TRUE(pasteboard.contents.contains(ClipboardWriter::generatedMarker)) << "kept out of the history";
    const QString payload = link.mid(link.indexOf('#') + 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]+$")).match(payload).hasMatch()) << payload.toStdString();
    const QByteArray json = QByteArray::fromBase64(payload.toLatin1(), QByteArray::Base64UrlEncoding);
    const nlohmann::json decoded = nlohmann::json::parse(json.toStdString());
    EXPECT_EQ(json.toStdString(), decoded.dump()) << "compact, with sorted keys";
    EXPECT_FALSE(decoded.contains("id"));
    EXPECT_FALSE(decoded.contains("envelope"));
    EXPECT_FALSE(decoded.contains("destination"));
    EXPECT_EQ(decoded["name"], "Post it ünïcode ✓?");
    EXPECT_EQ(list.row(*customActions.action(hook.id)).note, CustomActionListModel::kWebhookLeftOut);

    const CustomAction plain = add(QStringLiteral("Plain"));
    ASSERT_TRUE(list.copyShareLink(plain.id));
    EXPECT_FALSE(list.row(plain).note);
}

TEST_F(CustomActionListModelTest, SavedFileHoldsTheShareAndAFailedSaveKeepsTheOldFile) {
    const CustomAction action = add(QStringLiteral("Tidy up"), [](auto& f) { f.destination = QStringLiteral("webhook:https://h.example/x"); });
    EXPECT_EQ(list.suggestedFileName(action.id), "Tidy up.quilloryaction");
    const QString path = dir.filePath(QStringLiteral("Tidy up.quilloryaction"));
    EXPECT_FALSE(list.saveToFile(action.id, path));
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray body = saved.readAll();
    saved.close();
    EXPECT_EQ(body, ActionShare::fileData(ActionShare::forSharing(action).action));
    EXPECT_FALSE(body.contains("h.example"));
    EXPECT_EQ(list.row(action).note, CustomActionListModel::kWebhookLeftOut);

    // A file larger than the process may write: the save fails part-way.
    const CustomAction big = add(QStringLiteral("Big"), [](auto& f) { f.prompt = QString(4096, QLatin1Char('x')); });
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::optional<CustomActionListModel::Alert> alert = list.saveToFile(big.id, path);
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, previousHandler);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text, "Couldn’t save the action file");
    EXPECT_FALSE(alert->informative.isEmpty());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), body) << "the earlier file is whole";
    EXPECT_TRUE(list.saveToFile(action.id, dir.filePath(QStringLiteral("no/such/folder/x.quilloryaction"))));
}

TEST_F(CustomActionListModelTest, ImportReadsOnlySmallRegularActionFiles) {
    const QString text = ActionShare::kTextPrefix + *ActionShare::payload(shared(QStringLiteral("From text")));
    const QByteArray json = ActionShare::fileData(shared(QStringLiteral("Padded")));
    struct Case {
        const char* file;
        QByteArray bytes;
        std::optional<QString> imported;
    };
    const Case cases[] = {
        {"at-limit.quilloryaction", json + QByteArray(65535 - json.size(), ' '), QStringLiteral("Padded")},
        {"over-limit.quilloryaction", json + QByteArray(65536 - json.size(), ' '), std::nullopt},
        {"text.txt", text.toUtf8(), QStringLiteral("From text")},
        {"link.txt", (QStringLiteral("https://quillory.ai/a/#") + *ActionShare::payload(shared(QStringLiteral("L")))).toUtf8(),
         std::nullopt},
        {"other.json", R"({"format":"other","version":1,"name":"x","prompt":"y"})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        model.resetBuild();
        const std::optional<CustomActionListModel::Alert> alert = list.importFile(writeFile(QString::fromLatin1(c.file), c.bytes));
        if (c.imported) {
            EXPECT_FALSE(alert);
            EXPECT_EQ(view->actionBuilder().draft().buildState, BuildState::review);
            EXPECT_EQ(view->actionBuilder().draft().newActionName, *c.imported);
        } else {
            ASSERT_TRUE(alert);
            EXPECT_EQ(*alert, (CustomActionListModel::Alert{QStringLiteral("Not a Quillory action file"),
                                                       QStringLiteral("“") + QString::fromLatin1(c.file) +
                                                           QStringLiteral("” doesn’t contain a shareable Quillory action.")}));
            EXPECT_EQ(view->actionBuilder().draft().buildState, BuildState::collapsed);
        }
    }
    // A FIFO under an action file's name: refused at once, never waited on.
    const QString fifo = dir.filePath(QStringLiteral("pipe.quilloryaction"));
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    EXPECT_TRUE(list.importFile(fifo));
    EXPECT_EQ(customActions.actions().size(), 0) << "nothing is installed before the review saves";
}

TEST_F(CustomActionListModelTest, ImportReviewFieldsNamesAndEngines) {
    add(QStringLiteral("fix (imported)"));
    SharedAction s = shared(QStringLiteral(" fix "));
    s.engine = QStringLiteral("ollama");
    s.forkedFrom = QStringLiteral("fix");
    s.imageSource = QStringLiteral("pixels");
    s.fileFormat = QStringLiteral("md");
    s.usesContext = true;
    ollamaInstalled = [] { return false; };
    list.beginImportReview(s);
    EXPECT_EQ(view->actionBuilder().draft().buildState, BuildState::review);
    EXPECT_EQ(view->actionBuilder().draft().newActionName, "fix (imported) 2");
    EXPECT_EQ(view->actionBuilder().draft().importRenamedFrom, " fix ");
    EXPECT_TRUE(view->actionBuilder().draft().importedShare);
    EXPECT_EQ(view->actionBuilder().draft().reviewEngine, "") << "no Ollama here";
    EXPECT_EQ(view->actionBuilder().draft().reviewImageSource, "");
    EXPECT_EQ(view->actionBuilder().draft().reviewFormat, "md");
    EXPECT_EQ(view->actionBuilder().draft().reviewMinOutputRatio, 0.7);
    EXPECT_FALSE(view->actionBuilder().draft().reviewKeepsLengthGuard);
    EXPECT_TRUE(view->actionBuilder().draft().reviewUsesContext) << "the shared action reads the working context";
    EXPECT_FALSE(view->actionBuilder().draft().reconstructingID);

    customActions.remove(customActions.actions().first().id);
    ollamaInstalled = [] { return true; };
    s.name = QStringLiteral("Shine");
    s.minOutputRatio = 0.4;
    list.beginImportReview(s);
    EXPECT_EQ(view->actionBuilder().draft().newActionName, "Shine");
    EXPECT_FALSE(view->actionBuilder().draft().importRenamedFrom);
    EXPECT_EQ(view->actionBuilder().draft().reviewEngine, "ollama");
    EXPECT_EQ(view->actionBuilder().draft().reviewMinOutputRatio, 0.4);
    EXPECT_TRUE(view->actionBuilder().draft().reviewKeepsLengthGuard);
    list.beginImportReview(shared(QStringLiteral(" FIX ")));
    EXPECT_EQ(view->actionBuilder().draft().newActionName, "FIX (imported)");
}

TEST_F(CustomActionListModelTest, ImportReviewShowsWhatTheActionWouldDo) {
    struct Case {
        const char* what;
        std::optional<QString> destination;
        std::optional<QString> script;
        QStringList orange;
        QString reviewDestination;
    };
    const Case cases[] = {
        {"webhook", QStringLiteral("webhook:json:https://h.example/hook"), std::nullopt,
         {QStringLiteral("Sends its result to: webhook:json:https://h.example/hook"),
          QStringLiteral("Posts your text to a web address.")},
         QStringLiteral("webhook:json:https://h.example/hook")},
        {"file", QStringLiteral("file:/tmp/out"), std::nullopt,
         {QStringLiteral("Sends its result to: file:/tmp/out"), QStringLiteral("Writes files on this computer.")},
         QStringLiteral("file:/tmp/out")},
        {"script", std::nullopt, QStringLiteral("function transform(i){return i}"),
         {QStringLiteral("Runs a script on your text.")}, QString()},
        {"plain http webhook", QStringLiteral("webhook:raw:http://h.example/hook"), std::nullopt,
         {QStringLiteral("The shared webhook address “webhook:raw:http://h.example/hook” can’t be used (URL must start "
                         "with https://) — the result goes to the clipboard only.")},
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SharedAction s = shared(QStringLiteral("Incoming"));
        s.destination = c.destination;
        s.script = c.script;
        list.beginImportReview(s);
        QStringList orange = bannerLines(ActionReview::Role::orange);
        ASSERT_FALSE(orange.isEmpty());
        orange.removeFirst();  // "Imported action “Incoming” — review what it does before saving."
        EXPECT_EQ(orange, c.orange);
        EXPECT_EQ(view->actionBuilder().draft().reviewDestination, c.reviewDestination);
    }
    model.resetBuild();
    EXPECT_TRUE(view->actionBuilder().draft().importReviewPoints.isEmpty());
}

TEST_F(CustomActionListModelTest, ImportReviewTakesTheSharedWorkingContextChoice) {
    struct Case {
        const char* what;
        std::optional<bool> usesContext;
        bool expected;
    };
    const Case cases[] = {
        {"on", true, true},
        {"off", false, false},
        {"not said", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model.resetBuild();
        SharedAction s = shared(QStringLiteral("Context %1").arg(QString::fromLatin1(c.what)));
        s.usesContext = c.usesContext;
        list.beginImportReview(s);
        EXPECT_EQ(view->actionBuilder().draft().reviewUsesContext, c.expected);
        // The review's toggle row says which way it is set.
        const auto toggle = ActionReview::row(model, 8);
        ASSERT_TRUE(toggle);
        ASSERT_FALSE(toggle->lines.isEmpty());
        EXPECT_EQ(toggle->lines.first().text.startsWith(QStringLiteral("Off — ")), !c.expected) << toggle->lines.first().text.toStdString();
        // Saving keeps what the review showed.
        ASSERT_TRUE(model.saveReviewed(std::nullopt));
        const auto saved = std::find_if(customActions.actions().cbegin(), customActions.actions().cend(),
                                        [&](const CustomAction& a) { return a.name == s.name; });
        ASSERT_NE(saved, customActions.actions().cend());
        EXPECT_EQ(saved->wantsContext(), c.expected);
    }
}

TEST_F(CustomActionListModelTest, HandedOverActionOpensItsReviewOnTheActionsTab) {
    view->setSelectedTab(SettingsModel::SettingsTab::engine);
    view->appeared();
    importRequest.setPending(shared(QStringLiteral("Handed")));
    EXPECT_FALSE(importRequest.pending()) << "taken once";
    EXPECT_EQ(view->selectedTab(), SettingsModel::SettingsTab::actions);
    EXPECT_EQ(view->actionBuilder().draft().buildState, BuildState::review);
    EXPECT_EQ(view->actionBuilder().draft().newActionName, "Handed");
    EXPECT_TRUE(view->actionBuilder().draft().importedShare);
    view->disappeared();
}

TEST_F(CustomActionListModelTest, DestinationPickAndGallery) {
    const CustomAction action = add(QStringLiteral("Somewhere"));
    list.pickDestination(action.id, QStringLiteral("reminders"));
    EXPECT_EQ(customActions.action(action.id)->destination, "reminders");
    EXPECT_EQ(list.row(*customActions.action(action.id)).chips.last().text, "→ Reminders");
    list.pickDestination(action.id, std::nullopt);
    EXPECT_FALSE(customActions.action(action.id)->destination);

    QStringList opened;
    list.seams.openURL = [&](const QString& url) {
        opened << url;
        return QStringLiteral("No browser is set up to open web links.");
    };
    list.openGallery();
    EXPECT_EQ(opened, QStringList{"https://quillory.ai/gallery/"});
    // The section names the address, for a browser the user starts by hand.
    EXPECT_EQ(list.galleryFailure(), "No web browser is set up to open links: the gallery is at https://quillory.ai/gallery/");
}

}  // namespace
