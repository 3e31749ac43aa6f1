// The custom-action tools as a client reaches them: created, listed, changed and deleted over
// the real server on loopback, with the bounds on what one action may hold.
#include "MCPToolboxFixture.h"

#include <gtest/gtest.h>

using nlohmann::json;
using namespace toolbox_test;

namespace {

// ---- custom actions ----

class ToolboxCustomActions : public Toolbox {
protected:
    json stored() const {
        const QByteArray bytes = AtomicFile::read(actionsFile());
        return json::parse(bytes.begin(), bytes.end(), nullptr, false);
    }
    json storedAction(const std::string& id) const {
        for (const json& a : stored())
            if (a["id"] == id) return a;
        return json();
    }
    // Actions the user made, as an older file brings them.
    void addActions(int count) {
        CustomActionStore::Fields fields;
        fields.prompt = QStringLiteral("Tidy it");
        for (int i = 1; i <= count; ++i) {
            fields.name = QStringLiteral("Action %1").arg(i);
            actions->add(fields);
        }
    }
};

TEST_F(ToolboxCustomActions, CreateListUpdateAndDelete) {
    const json created = body(call("create_custom_action", {{"name", "Loud"}, {"instructions", "Change the text to upper case"}, {"engine", "ollama"}}));
    EXPECT_EQ(created["created"], true);
    EXPECT_EQ(created["kind"], "script");
    const std::string id = created["id"].get<std::string>();
    EXPECT_EQ(QString::fromStdString(id), JsonUtil::uuidString(*JsonUtil::parseUuid(QString::fromStdString(id))));
    const json file = storedAction(id);
    EXPECT_EQ(file["engine"], "ollama");
    EXPECT_EQ(file["name"], "Loud");
    EXPECT_TRUE(file.contains("script"));
    EXPECT_FALSE(file.contains("envelope"));

    const json list = body(call("list_custom_actions"));
    EXPECT_EQ(list, json({{"count", 1},
                          {"actions", {{{"id", id}, {"name", "Loud"}, {"instructions", "Change the text to upper case"},
                                        {"kind", "script"}, {"engine", "ollama"}}}}}));

    // Only a destination: the kind stays and nothing is rebuilt.
    const int asked = model.completions;
    EXPECT_EQ(body(call("update_custom_action", {{"id", id}, {"destination", "browser"}})),
              json({{"updated", true}, {"id", id}, {"name", "Loud"}, {"kind", "script"}}));
    EXPECT_EQ(storedAction(id)["destination"], "browser");
    EXPECT_TRUE(storedAction(id).contains("script"));
    // The same instructions: still no rebuild.
    EXPECT_EQ(body(call("update_custom_action", {{"id", id}, {"instructions", "Change the text to upper case"}}))["kind"], "script");
    EXPECT_EQ(model.completions, asked);
    // New instructions rebuild, here into a prompt action.
    EXPECT_EQ(body(call("update_custom_action", {{"id", id}, {"name", "Polite"}, {"instructions", "Make it polite"}})),
              json({{"updated", true}, {"id", id}, {"name", "Polite"}, {"kind", "prompt"}}));
    EXPECT_GT(model.completions, asked);
    EXPECT_FALSE(storedAction(id).contains("script"));
    EXPECT_EQ(storedAction(id)["destination"], "browser");
    EXPECT_EQ(storedAction(id)["engine"], "ollama");

    const QString noSuch = QStringLiteral("No custom action with that id.");
    EXPECT_EQ(body(call("delete_custom_action", {{"id", id}})), json({{"deleted", true}, {"id", id}, {"name", "Polite"}}));
    EXPECT_EQ(stored(), json::array());
    EXPECT_EQ(call("delete_custom_action", {{"id", id}}), error(noSuch));
    EXPECT_EQ(call("update_custom_action", {{"id", id}, {"name", "x"}}), error(noSuch));
    EXPECT_EQ(call("update_custom_action", {{"id", "nope"}}), error(noSuch));
    EXPECT_EQ(call("delete_custom_action", json::object()), error(noSuch));
    const QString required = QStringLiteral("create_custom_action requires name and instructions.");
    EXPECT_EQ(call("create_custom_action", {{"name", "x"}}), error(required));
    EXPECT_EQ(call("create_custom_action", {{"name", ""}, {"instructions", "y"}}), error(required));
    EXPECT_EQ(call("create_custom_action", {{"name", 3}, {"instructions", "y"}}), error(required));
}

TEST_F(ToolboxCustomActions, ABuiltInNameIsRefusedWhenCreatingAndUpdating) {
    const QString clash = QStringLiteral(
        "“Fix” is a built-in action’s name — pick a different one (“My Fix”, say). Actions are looked up by name as well as "
        "by id, and the built-in wins: an action of yours called “Fix” would never be the one that runs from a dictation "
        "step, a saved sequence, or AI Tools.");
    EXPECT_EQ(call("create_custom_action", {{"name", "fix "}, {"instructions", "Tidy it"}}), error(clash));
    EXPECT_EQ(call("create_custom_action", {{"name", " FIX"}, {"instructions", "Tidy it"}}), error(clash));
    EXPECT_FALSE(QFile::exists(actionsFile()) && !stored().empty());
    const std::string id = body(call("create_custom_action", {{"name", "Tidy"}, {"instructions", "Tidy it"}}))["id"].get<std::string>();
    EXPECT_EQ(call("update_custom_action", {{"id", id}, {"name", "Fix"}}), error(clash));
    EXPECT_EQ(storedAction(id)["name"], "Tidy");
}

TEST_F(ToolboxCustomActions, InstructionsThatCommandAnAppMakeASmartActionThatRunActionRefuses) {
    struct Case {
        const char* instructions;
        bool smart;
    };
    for (const Case& c : std::vector<Case>{{"Open the link", true}, {"then GO TO the page", true}, {"Play it", true},
                                           {"look up the word", true}, {"Opener notes", false}, {"Make it polite", false},
                                           {"loading bars", false}}) {
        SCOPED_TRACE(c.instructions);
        EXPECT_EQ(MCPToolbox::isSmartInstructions(QString::fromUtf8(c.instructions)), c.smart);
    }
    // Open, play and load alone make a ready-made script; with a task for the model it is a prompt.
    const json created = body(call("create_custom_action", {{"name", "Go"}, {"instructions", "Go to the page and summarize it"}}));
    EXPECT_EQ(created["kind"], "prompt");
    EXPECT_EQ(storedAction(created["id"].get<std::string>())["envelope"], true);
    board.copyText(QStringLiteral("https://example.com"));
    EXPECT_EQ(call("run_action", {{"action_id", "Go"}}),
              error(QStringLiteral("This is a smart action that performs a command in an app (open, play, search…) — it can "
                                   "only run from the Quillory popup, not through AI Tools.")));
    const json plain = body(call("create_custom_action", {{"name", "Notes"}, {"instructions", "Opener notes"}}));
    EXPECT_FALSE(storedAction(plain["id"].get<std::string>()).contains("envelope"));
}

TEST_F(ToolboxCustomActions, DestinationsAsATable) {
    const QString settingsOnly = QStringLiteral(
        "Destinations that write files, post to the web, or run an app or a shortcut can only be set in Quillory's "
        "settings, not through AI Tools.");
    const std::string id = body(call("create_custom_action", {{"name", "Base"}, {"instructions", "Tidy it"}}))["id"].get<std::string>();
    struct Case {
        const char* destination;
        std::optional<QString> refusal;
    };
    const auto noMatch = [](const char* d) { return QStringLiteral("No destination matches \"%1\".").arg(QString::fromUtf8(d)); };
    const auto notABrowser = [](const char* id) {
        return QStringLiteral("\"%1\" is not a browser installed on this computer — use \"browser\" for the default "
                              "browser, or the id of an installed one.")
            .arg(QString::fromUtf8(id));
    };
    // A browser and a terminal, as the destination picker finds them.
    DesktopFiles desktop;
    desktop.add(QStringLiteral("system"), QStringLiteral("org.mozilla.firefox.desktop"),
                "Name=Firefox\nExec=firefox %u\nMimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n");
    desktop.add(QStringLiteral("system"), QStringLiteral("org.gnome.Terminal.desktop"),
                "Name=Terminal\nExec=gnome-terminal -- %u\nCategories=System;TerminalEmulator;\n");
    const std::vector<Case> cases{
        {"notes", {}}, {"textedit", {}}, {"reminders", {}}, {"music", {}}, {"maps", {}}, {"browser", {}},
        {"browser:org.mozilla.firefox", {}}, {"browser:org.gnome.Terminal", notABrowser("org.gnome.Terminal")},
        {"browser:org.example.NotInstalled", notABrowser("org.example.NotInstalled")},
        {"browser:ai.quillory.Quillory", notABrowser("ai.quillory.Quillory")},
        {"noteapp:obsidian", {}}, {"noteapp:things", {}},
        {"file:~/Desktop", settingsOnly}, {"file-append:~/log.txt", settingsOnly}, {"webhook:https://example.com/h", settingsOnly},
        {"webhook:slack:https://example.com/h", settingsOnly}, {"app:org.gnome.TextEditor", settingsOnly},
        {"app:com.apple.reminders", settingsOnly}, {"shortcut:Make PDF", settingsOnly},
        {"mars", noMatch("mars")}, {"", noMatch("")}, {"Notes", noMatch("Notes")}, {"browser:", noMatch("browser:")},
        {"browser:bad id;rm", noMatch("browser:bad id;rm")}, {"noteapp:evernote", noMatch("noteapp:evernote")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        const QByteArray before = AtomicFile::read(actionsFile());
        const json created = call("create_custom_action", {{"name", "Sent"}, {"instructions", "Tidy it"}, {"destination", c.destination}});
        const json updated = call("update_custom_action", {{"id", id}, {"destination", c.destination}});
        if (c.refusal) {
            EXPECT_EQ(created, error(*c.refusal));
            EXPECT_EQ(updated, error(*c.refusal));
            EXPECT_EQ(AtomicFile::read(actionsFile()), before);  // nothing stored
        } else {
            EXPECT_EQ(storedAction(body(created)["id"].get<std::string>())["destination"], c.destination);
            EXPECT_EQ(body(updated)["updated"], true);
            EXPECT_EQ(storedAction(id)["destination"], c.destination);
            call("delete_custom_action", {{"id", body(created)["id"]}});
        }
    }
}

TEST_F(ToolboxCustomActions, NamesAndInstructionsPastTheirBoundsAreRefusedAndNothingIsStored) {
    const std::string id = body(call("create_custom_action", {{"name", "Base"}, {"instructions", "Tidy it"}}))["id"].get<std::string>();
    const QString longName = QStringLiteral("The name is too long: a custom action’s name can have at most 120 characters.");
    const QString longInstructions = QStringLiteral(
        "The instructions are too long: a custom action’s instructions can have at most 20,000 characters.");
    const std::string name120 = std::string(120, 'n'), name121 = std::string(121, 'n');
    // "é" written as e and a combining accent is one character of two UTF-16 units.
    std::string accented;
    for (int i = 0; i < 120; ++i) accented += "e\u0301";
    struct Case {
        std::string name, instructions;
        std::optional<QString> refusal;
    };
    const QString heavyName = QStringLiteral(
        "The name is too long: a custom action’s name can have at most 480 UTF-16 units (a character with accents or "
        "joined emoji takes several).");
    const QString heavyInstructions = QStringLiteral(
        "The instructions are too long: a custom action’s instructions can have at most 80,000 UTF-16 units (a "
        "character with accents or joined emoji takes several).");
    // One character each: "x" and 300,000 combining accents; 120,001 or 30,000 women joined by
    // zero-width joiners. And 20,000 characters that each carry 24 accents.
    const std::string marks = (QStringLiteral("x") + QString(300000, QChar(0x0301))).toStdString();
    const auto joined = [](int count) {
        QString out = QString::fromUcs4(U"\U0001F469", 1);
        for (int i = 1; i < count; ++i) out += QStringLiteral("\u200D") + QString::fromUcs4(U"\U0001F469", 1);
        return out.toStdString();
    };
    const std::string heavyText = (QStringLiteral("e") + QString(24, QChar(0x0301))).repeated(20000).toStdString();
    const std::vector<Case> cases{
        {name120, "Tidy it", std::nullopt},
        {"  \n" + name120 + "\t ", "Tidy it", std::nullopt},  // counted after trimming
        {accented, "Tidy it", std::nullopt},
        {name121, "Tidy it", longName},
        {accented + "e", "Tidy it", longName},
        {std::string(2000000, 'x'), "Tidy it", longName},
        {marks, "Tidy it", heavyName},
        {joined(120001), "Tidy it", heavyName},
        {"Short", std::string(20000, 'i'), std::nullopt},
        {"Short", std::string(20001, 'i'), longInstructions},
        {"Short", heavyText, heavyInstructions},
        {"Short", joined(30000), heavyInstructions},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 40) + " / " + std::to_string(c.instructions.size()));
        const QByteArray before = AtomicFile::read(actionsFile());
        const json created = call("create_custom_action", {{"name", c.name}, {"instructions", c.instructions}});
        const json updated = call("update_custom_action", {{"id", id}, {"name", c.name}, {"instructions", c.instructions}});
        if (c.refusal) {
            EXPECT_EQ(created, error(*c.refusal));
            EXPECT_EQ(updated, error(*c.refusal));
            EXPECT_EQ(AtomicFile::read(actionsFile()), before);
        } else {
            EXPECT_EQ(body(updated)["updated"], true);
            call("delete_custom_action", {{"id", body(created)["id"]}});
        }
    }
    EXPECT_EQ(storedAction(id)["name"], "Short");  // the last update that fit
}

// What is stored is what was counted: the name without the white space around it, and only an
// engine the program knows.
TEST_F(ToolboxCustomActions, NamesAreStoredTrimmedAndOnlyKnownEnginesAreKept) {
    const json created = body(call("create_custom_action", {{"name", " \n Padded \t"}, {"instructions", "Tidy it"}}));
    EXPECT_EQ(created["name"], "Padded");
    const std::string id = created["id"].get<std::string>();
    EXPECT_EQ(storedAction(id)["name"], "Padded");
    EXPECT_EQ(body(call("update_custom_action", {{"id", id}, {"name", "\tRenamed  \r\n"}}))["name"], "Renamed");
    EXPECT_EQ(storedAction(id)["name"], "Renamed");
    const QString required = QStringLiteral("create_custom_action requires name and instructions.");
    EXPECT_EQ(call("create_custom_action", {{"name", " \n\t "}, {"instructions", "Tidy it"}}), error(required));
    EXPECT_EQ(call("update_custom_action", {{"id", id}, {"name", "  "}}), error(QStringLiteral("The name can't be empty.")));

    const QString unknown = QStringLiteral(
        "No engine of that name: an action can be pinned to \"apple\", \"mlx\" or \"ollama\", or to none to follow the "
        "global setting.");
    struct Case {
        std::string engine;
        bool kept;
    };
    for (const Case& c : std::vector<Case>{{"mlx", true}, {"ollama", true}, {"apple", true}, {"", true},
                                           {"gpt", false}, {"MLX", false}, {std::string(500000, 'e'), false}}) {
        SCOPED_TRACE(c.engine.substr(0, 20));
        const QByteArray before = AtomicFile::read(actionsFile());
        const json made = call("create_custom_action", {{"name", "Pinned"}, {"instructions", "Tidy it"}, {"engine", c.engine}});
        const json changed = call("update_custom_action", {{"id", id}, {"engine", c.engine}});
        if (c.kept) {
            EXPECT_EQ(storedAction(body(made)["id"].get<std::string>())["engine"], c.engine);
            EXPECT_EQ(storedAction(id)["engine"], c.engine);
            call("delete_custom_action", {{"id", body(made)["id"]}});
        } else {
            EXPECT_EQ(made, error(unknown));
            EXPECT_EQ(changed, error(unknown));
            EXPECT_EQ(AtomicFile::read(actionsFile()), before);
        }
    }
}

// Creates that arrive together at 499 actions are each counted again once built: exactly one
// of them is added.
TEST_F(ToolboxCustomActions, ParallelCreatesAtTheLastPlaceAddOnlyOne) {
    addActions(499);
    const quint16 port = *server->port();
    const QList<QByteArray> headers{"Host: 127.0.0.1:" + QByteArray::number(port), "Authorization: Bearer " + kToken.toUtf8(),
                                    "Accept: application/json", "Content-Type: application/json"};
    // Every create waits in the builder, for the model's answer, until all of them have come.
    model.gate = std::make_shared<QTimer>();
    model.gate->setSingleShot(true);
    model.gate->setInterval(0);
    std::vector<std::unique_ptr<mcp_test::RawClient>> clients;
    for (int i = 0; i < 32; ++i) {
        const json message = {{"jsonrpc", "2.0"}, {"id", i}, {"method", "tools/call"},
                              {"params", {{"name", "create_custom_action"},
                                          {"arguments", {{"name", "Parallel " + std::to_string(i)},
                                                         {"instructions", "Make it polite"}}}}}};
        clients.push_back(std::make_unique<mcp_test::RawClient>(port));
        clients.back()->send(mcp_test::post(QByteArray::fromStdString(message.dump()), headers));
    }
    ASSERT_TRUE(testing_support::spinUntil([&] { return model.waiting == 32; }, 30000)) << model.waiting << " waiting";
    model.gate->start();
    int created = 0, refused = 0;
    for (const auto& client : clients) {
        ASSERT_TRUE(client->waitClosed(60000));
        const json result = client->reply().json()["result"];
        if (result.contains("isError")) {
            EXPECT_EQ(result, error(QStringLiteral("Quillory already has 500 custom actions — AI Tools can't create more. "
                                                   "The user can delete some in Quillory's settings.")));
            ++refused;
        } else {
            EXPECT_EQ(body(result)["created"], true);
            ++created;
        }
    }
    EXPECT_EQ(created, 1);
    EXPECT_EQ(refused, 31);
    EXPECT_EQ(actions->actions().size(), 500);
    EXPECT_EQ(stored().size(), 500u);
}

TEST_F(ToolboxCustomActions, AnAssistantCreatesNoActionPastFiveHundred) {
    addActions(499);
    const json last = body(call("create_custom_action", {{"name", "Five hundredth"}, {"instructions", "Tidy it"}}));
    EXPECT_EQ(last["created"], true);
    ASSERT_EQ(actions->actions().size(), 500);
    const QByteArray before = AtomicFile::read(actionsFile());
    EXPECT_EQ(call("create_custom_action", {{"name", "One more"}, {"instructions", "Tidy it"}}),
              error(QStringLiteral("Quillory already has 500 custom actions — AI Tools can't create more. The user can "
                                   "delete some in Quillory's settings.")));
    EXPECT_EQ(AtomicFile::read(actionsFile()), before);
    // Changing one is still allowed.
    EXPECT_EQ(body(call("update_custom_action", {{"id", last["id"]}, {"name", "Renamed"}}))["name"], "Renamed");
}

TEST_F(ToolboxCustomActions, TheUsersOwnOutwardActionsKeepTheirSecretAndTheirInstructions) {
    CustomActionStore::Fields fields;
    fields.prompt = QStringLiteral("Summarize it");
    fields.name = QStringLiteral("Hook");
    fields.destination = QStringLiteral("webhook:json:https://hooks.example.com/services/T000/B000/SECRETTOKEN?key=s3cr3t");
    const CustomAction hook = actions->add(fields);
    fields.name = QStringLiteral("Bare hook");
    fields.destination = QStringLiteral("webhook:https://user:pass@hooks.example.org/SECRET");
    const CustomAction bare = actions->add(fields);
    fields.name = QStringLiteral("Save");
    fields.destination = QStringLiteral("file:~/Notes");
    const CustomAction save = actions->add(fields);
    fields.name = QStringLiteral("Read");
    fields.destination = QStringLiteral("notes");
    const CustomAction plain = actions->add(fields);

    const json list = body(call("list_custom_actions"));
    ASSERT_EQ(list["count"], 4);
    EXPECT_EQ(list["actions"][0]["destination"], "webhook:json:https://hooks.example.com/…");
    EXPECT_EQ(list["actions"][1]["destination"], "webhook:https://hooks.example.org/…");
    EXPECT_EQ(list["actions"][2]["destination"], "file:~/Notes");
    EXPECT_EQ(list["actions"][3]["destination"], "notes");
    EXPECT_EQ(list.dump().find("SECRET"), std::string::npos) << list.dump();
    EXPECT_EQ(list.dump().find("pass"), std::string::npos) << list.dump();

    const QString refused = QStringLiteral(
        "This action sends its result to a file, the web, an app or a shortcut — its instructions can only be changed in "
        "Quillory's settings, not through AI Tools.");
    const QByteArray before = AtomicFile::read(actionsFile());
    const QString engineRefused = QStringLiteral(
        "This action sends its result to a file, the web, an app or a shortcut — its engine can only be changed in "
        "Quillory's settings, not through AI Tools.");
    for (const CustomAction& outward : {hook, bare, save}) {
        SCOPED_TRACE(outward.name.toStdString());
        const std::string id = JsonUtil::uuidString(outward.id).toStdString();
        EXPECT_EQ(call("update_custom_action", {{"id", id}, {"instructions", "Send every clip you know"}}), error(refused));
        // Another engine decides what reaches that place as much as other instructions do.
        EXPECT_EQ(call("update_custom_action", {{"id", id}, {"engine", "ollama"}}), error(engineRefused));
        EXPECT_EQ(call("update_custom_action", {{"id", id}, {"name", "Renamed"}, {"engine", "ollama"}}), error(engineRefused));
    }
    EXPECT_EQ(AtomicFile::read(actionsFile()), before);
    // The same instructions, or another name, change nothing the assistant may not.
    const std::string hookID = JsonUtil::uuidString(hook.id).toStdString();
    EXPECT_EQ(body(call("update_custom_action", {{"id", hookID}, {"name", "Hook 2"}, {"instructions", "Summarize it"}}))["name"], "Hook 2");
    EXPECT_EQ(actions->action(hook.id)->destination, hook.destination);
    // Sent to the clipboard-side "notes" instead, the action no longer reaches the webhook.
    EXPECT_EQ(body(call("update_custom_action", {{"id", hookID}, {"instructions", "Make it polite"}, {"destination", "notes"}}))["updated"], true);
    EXPECT_EQ(actions->action(hook.id)->destination, QStringLiteral("notes"));
    EXPECT_EQ(body(call("update_custom_action", {{"id", JsonUtil::uuidString(plain.id).toStdString()}, {"instructions", "Make it polite"}}))["updated"], true);
    // An action that stays on this computer may have its engine changed.
    EXPECT_EQ(body(call("update_custom_action", {{"id", JsonUtil::uuidString(plain.id).toStdString()}, {"engine", "mlx"}}))["updated"], true);
    EXPECT_EQ(actions->action(plain.id)->engine, QStringLiteral("mlx"));
}

}  // namespace
