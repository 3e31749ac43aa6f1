#include "Actions/ActionUsage.h"
#include "Actions/AutoActionRules.h"
#include "Actions/LeadEngineDemotion.h"
#include "Base/JsonUtil.h"
#include "StoreFixture.h"

#include <QFileInfo>
#include <QSignalSpy>

namespace {

CustomActionStore::Fields prompt(const QString& name, const QString& text = QStringLiteral("Rewrite it")) {
    CustomActionStore::Fields f;
    f.name = name;
    f.prompt = text;
    return f;
}

QStringList names(const CustomActionStore& store) {
    QStringList list;
    for (const CustomAction& a : store.actions()) list.append(a.name);
    return list;
}

}  // namespace

using CustomActionStoreTest = StoreFixture;

TEST_F(CustomActionStoreTest, KeepsTheUsersOrderThroughMovesAndSavesOnlyWhenSomethingMoves) {
    CustomActionStore& store = openCustom();
    const QUuid a = store.add(prompt("A")).id;
    const QUuid b = store.add(prompt("B")).id;
    const QUuid c = store.add(prompt("C")).id;
    const QUuid d = store.add(prompt("D")).id;
    const QUuid stranger = JsonUtil::newUuid();

    store.moveAction(c, a);
    EXPECT_EQ(names(store), (QStringList{"C", "A", "B", "D"}));
    store.moveAction(a, stranger);  // before an unknown id: last
    EXPECT_EQ(names(store), (QStringList{"C", "B", "D", "A"}));
    store.moveUp(d);
    store.moveToTop(a);
    EXPECT_EQ(names(store), (QStringList{"A", "C", "D", "B"}));
    store.moveToBottom(c);
    store.moveDown(a);
    EXPECT_EQ(names(store), (QStringList{"D", "A", "B", "C"}));

    // Moves that change nothing do not touch the file.
    QFile::remove(customPath());
    QSignalSpy changes(&store, &CustomActionStore::actionsChanged);
    store.moveAction(b, b);
    store.moveAction(stranger, a);
    store.moveToTop(d);
    store.moveDown(c);
    store.moveUp(d);
    store.moveToBottom(c);
    store.setDestination(stranger, QStringLiteral("notes"));
    EXPECT_FALSE(QFileInfo::exists(customPath()));
    EXPECT_EQ(changes.count(), 0);

    store.setDestination(b, QStringLiteral("notes"));
    EXPECT_TRUE(QFileInfo::exists(customPath()));
    CustomActionStore reopened(*sequences, defaults, customPath());
    EXPECT_EQ(names(reopened), (QStringList{"D", "A", "B", "C"}));
    EXPECT_EQ(reopened.actions()[2].destination, QStringLiteral("notes"));
}

TEST_F(CustomActionStoreTest, WritesOnlyPresentFieldsInTheirOrderAndReadsThemBack) {
    CustomActionStore& store = openCustom();
    CustomActionStore::Fields f = prompt("Shout", "make it loud");
    f.script = QStringLiteral("function transform(input) { return input.toUpperCase(); }");
    f.engine = QStringLiteral("ollama");
    f.minOutputRatio = 0.5;
    const CustomAction shout = store.add(f);
    store.add(prompt("Plain"));  // envelope and usesContext false: no keys at all

    const QByteArray file = readFile(customPath());
    const auto doc = nlohmann::ordered_json::parse(file.toStdString());
    ASSERT_EQ(doc.size(), 2u);
    std::vector<std::string> keys;
    for (auto it = doc[0].begin(); it != doc[0].end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "prompt", "script", "engine", "minOutputRatio"}));
    EXPECT_EQ(doc[0]["id"], JsonUtil::uuidString(shout.id).toStdString());
    EXPECT_EQ(doc[1].size(), 3u);
    EXPECT_TRUE(file.contains("\n  "));  // pretty-printed

    CustomActionStore reopened(*sequences, defaults, customPath());
    EXPECT_EQ(reopened.actions(), store.actions());
}

TEST_F(CustomActionStoreTest, UpdateReplacesInPlaceOrAppendsForAnUnknownId) {
    CustomActionStore& store = openCustom();
    const CustomAction first = store.add(prompt("First"));
    const QString actionID = first.actionID();
    defaults.set(QStringLiteral("envelopeEngineDemotions"), QVariantMap{{actionID, qint64(3)}});

    CustomActionStore::Fields changed = prompt("Renamed", "new words");
    changed.envelope = true;
    store.update(first.id, changed);
    ASSERT_EQ(store.actions().size(), 1);
    EXPECT_EQ(store.actions()[0].id, first.id);
    EXPECT_EQ(store.actions()[0].name, QStringLiteral("Renamed"));
    EXPECT_EQ(store.actions()[0].envelope, true);
    EXPECT_EQ(LeadEngineDemotion::leadMissCount(actionID, defaults), 0);

    const QUuid unknown = JsonUtil::newUuid();
    store.update(unknown, prompt("Second"));
    ASSERT_EQ(store.actions().size(), 2);
    EXPECT_NE(store.actions()[1].id, unknown);
    EXPECT_EQ(store.actions()[1].name, QStringLiteral("Second"));
}

TEST_F(CustomActionStoreTest, ADamagedFileIsCopiedAsideAndReplacedOnlyAfterwards) {
    const QByteArray damaged = R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"No prompt"}])";
    writeFile(customPath(), damaged);
    defaults.set(QStringLiteral("customActions"),
                 QStringLiteral(R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"Old","prompt":"p"}])"));

    CustomActionStore& store = openCustom();
    EXPECT_TRUE(store.actions().isEmpty());  // neither the damaged list nor the legacy one
    const QString copy = dir.filePath(QStringLiteral("custom-actions.corrupt.json"));
    EXPECT_EQ(readFile(copy), damaged);
    EXPECT_EQ(readFile(customPath()), damaged);  // untouched until the next change

    store.add(prompt("Fresh"));
    CustomActionStore reopened(*sequences, defaults, customPath());
    EXPECT_EQ(names(reopened), QStringList{"Fresh"});
    EXPECT_EQ(readFile(copy), damaged);
}

TEST_F(CustomActionStoreTest, ADamagedFileThatCannotBeCopiedIsNeverOverwritten) {
    const QByteArray damaged = "[{\"id\": 7}]";
    writeFile(customPath(), damaged);
    // A folder in the copy's place makes the copy fail.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("custom-actions.corrupt.json/blocker")));

    CustomActionStore& store = openCustom();
    store.add(prompt("Edit"));
    EXPECT_FALSE(store.persist());
    EXPECT_EQ(readFile(customPath()), damaged);
    EXPECT_EQ(names(store), QStringList{"Edit"});  // the edit stays in memory
}

TEST_F(CustomActionStoreTest, TakesOverTheLegacyListOnceWhenThereIsNoFile) {
    const QString legacy = QStringLiteral(
        R"([{"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","name":"Old","prompt":"Summarize","envelope":false}])");
    defaults.set(QStringLiteral("customActions"), legacy);

    CustomActionStore& store = openCustom();
    EXPECT_EQ(names(store), QStringList{"Old"});
    EXPECT_TRUE(QFileInfo::exists(customPath()));
    EXPECT_EQ(defaults.string(QStringLiteral("customActions")), legacy);  // kept

    // Later launches read the file and ignore the key.
    store.add(prompt("New"));
    defaults.set(QStringLiteral("customActions"), QStringLiteral("[]"));
    CustomActionStore later(*sequences, defaults, customPath());
    EXPECT_EQ(names(later), (QStringList{"Old", "New"}));

    // An undecodable legacy text gives an empty list and writes nothing.
    QFile::remove(customPath());
    defaults.set(QStringLiteral("customActions"), QStringLiteral("not json"));
    CustomActionStore empty(*sequences, defaults, customPath());
    EXPECT_TRUE(empty.actions().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(customPath()));
}

TEST_F(CustomActionStoreTest, BuildsRunnableActions) {
    CustomActionStore& store = openCustom();
    CustomActionStore::Fields script = prompt("Shout", "upper-case it");
    script.script = QStringLiteral("function transform(input) { return input.toUpperCase(); }");
    script.engine = QStringLiteral("ollama");
    script.usesContext = true;
    store.add(script);
    CustomActionStore::Fields context = prompt("Reply", "Answer {{text}} politely");
    context.usesContext = true;
    context.engine = QStringLiteral("mlx");
    context.imageSource = QStringLiteral("ocr");
    store.add(context);
    CustomActionStore::Fields smart = prompt("Route", "Search Google for it");
    smart.envelope = true;
    smart.usesContext = true;
    smart.destination = QStringLiteral("browser");
    smart.imageSource = QStringLiteral("pixels");
    store.add(smart);

    const QList<TextAction> built = store.buildTextActions();
    ASSERT_EQ(built.size(), 3);
    const TextAction& s = built[0];
    EXPECT_EQ(s.id, store.actions()[0].actionID());
    EXPECT_TRUE(s.id.startsWith(QStringLiteral("custom-")));
    EXPECT_EQ(s.id, s.id.toUpper().replace(QStringLiteral("CUSTOM-"), QStringLiteral("custom-")));
    EXPECT_EQ(s.title, QStringLiteral("Shout"));
    EXPECT_EQ(s.systemImage, QStringLiteral("function"));
    EXPECT_EQ(s.promptTemplate, QStringLiteral("upper-case it\n\n{{text}}"));
    EXPECT_EQ(s.pinnedEngine, std::nullopt);
    EXPECT_FALSE(s.usesContext);
    EXPECT_TRUE(s.allowsEmptyOutput);
    EXPECT_FALSE(s.outputMustDiffer);
    EXPECT_EQ(s.script, script.script);

    const TextAction& c = built[1];
    EXPECT_EQ(c.systemImage, QStringLiteral("sparkles"));
    EXPECT_EQ(c.promptTemplate, QStringLiteral("Answer {{text}} politely"));
    EXPECT_EQ(c.pinnedEngine, QStringLiteral("mlx"));
    EXPECT_TRUE(c.usesContext);
    EXPECT_EQ(c.imageSource, ImageSource::ocr);
    EXPECT_EQ(c.searchPrefix, std::nullopt);

    const TextAction& r = built[2];
    EXPECT_TRUE(r.envelope);
    EXPECT_FALSE(r.usesContext);
    EXPECT_EQ(r.imageSource, std::nullopt);
    EXPECT_EQ(r.destination, QStringLiteral("browser"));
    EXPECT_TRUE(r.promptTemplate.startsWith(
        QStringLiteral("You output one JSON command for an automation app.\n\nThe task: Search Google for it\n\n"
                       "If the text below does not contain what the task needs, reply {\"command\": \"none\"}.\n")));
    EXPECT_TRUE(r.promptTemplate.endsWith(QStringLiteral("\n\nThe text:\n{{text}}")));
    EXPECT_EQ(r.searchPrefix, QStringLiteral("https://www.google.com/search?q="));
}

TEST_F(CustomActionStoreTest, SearchPrefixesFollowTheWording) {
    const struct {
        const char* prompt;
        const char* prefix;  // nullptr: none
    } cases[] = {
        {"Search the web for this", "https://www.google.com/search?q="},
        {"look up the song on YouTube", "https://www.youtube.com/results?search_query="},
        {"Find it on duck duck go", "https://duckduckgo.com/?q="},
        {"search wikipedia", "https://en.wikipedia.org/wiki/Special:Search?search="},
        {"find this on GitHub", "https://github.com/search?q="},
        {"find duplicates", nullptr},
        {"look it up on YouTube", nullptr},
        {"Translate to German", nullptr},
    };
    for (const auto& c : cases) {
        const auto prefix = CustomActionStore::searchPrefix(QString::fromUtf8(c.prompt));
        if (c.prefix) EXPECT_EQ(prefix, QString::fromUtf8(c.prefix)) << c.prompt;
        else EXPECT_EQ(prefix, std::nullopt) << c.prompt;
    }
}

TEST_F(CustomActionStoreTest, StoredFalseFlagsReadLikeAbsentOnesAndStay) {
    writeFile(customPath(),
              R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"N","prompt":"p","envelope":false,"usesContext":false}])");
    CustomActionStore& store = openCustom();
    const TextAction built = store.buildTextActions().first();
    EXPECT_FALSE(built.envelope);
    EXPECT_FALSE(built.usesContext);
    EXPECT_EQ(built.promptTemplate, QStringLiteral("p\n\n{{text}}"));
    store.moveToBottom(store.actions()[0].id);  // no change: no write
    store.setDestination(store.actions()[0].id, std::nullopt);
    EXPECT_TRUE(readFile(customPath()).contains("\"envelope\": false"));
}

TEST_F(CustomActionStoreTest, TheCatalogueReusesItsListUntilTheActionsChange) {
    CustomActionStore& store = openCustom();
    store.add(prompt("One"));
    EXPECT_FALSE(store.hasTextActionsCache());
    QList<TextAction> all = catalogue.all();
    ASSERT_EQ(all.size(), 6);
    EXPECT_EQ(all.last().title, QStringLiteral("One"));
    EXPECT_TRUE(store.hasTextActionsCache());

    store.add(prompt("Two"));
    EXPECT_FALSE(store.hasTextActionsCache());
    all = catalogue.all();
    ASSERT_EQ(all.size(), 7);
    EXPECT_EQ(all.last().title, QStringLiteral("Two"));
}

TEST_F(CustomActionStoreTest, RemovingAnActionRemovesEveryReferenceToIt) {
    CustomActionStore& store = openCustom();
    const CustomAction gone = store.add(prompt("Gone"));
    const CustomAction kept = store.add(prompt("Kept"));
    const QString id = gone.actionID();

    ActionUsage::record(id, defaults);
    ActionUsage::record(kept.actionID(), defaults);
    defaults.set(QStringLiteral("envelopeEngineDemotions"), QVariantMap{{id, qint64(2)}});
    AutoActionRules::set(defaults, id, CopyTrigger::url);
    AutoActionRules::set(defaults, id, CopyTrigger::email);
    AutoActionRules::set(defaults, kept.actionID(), CopyTrigger::json);
    defaults.set(QStringLiteral("dictationAutomationSteps"),
                 QStringList{QStringLiteral("copy"), QStringLiteral("action:") + id, QStringLiteral("off:action:") + id});
    defaults.set(QStringLiteral("phoneSyncAutoActionID"), id);
    ActionSequence sequence{JsonUtil::newUuid(), QStringLiteral("Chain"), {id, QStringLiteral("fix"), id}};
    sequences->setSequences({sequence});
    sequences->persist();

    QStringList announced;
    QObject::connect(&store, &CustomActionStore::actionRemoved, [&](const QString& removed) { announced += removed; });
    store.remove(gone.id);
    EXPECT_EQ(names(store), QStringList{"Kept"});
    EXPECT_EQ(announced, QStringList{id});
    EXPECT_EQ(ActionUsage::count(id, defaults), 0);
    EXPECT_EQ(ActionUsage::count(kept.actionID(), defaults), 1);
    EXPECT_EQ(LeadEngineDemotion::leadMissCount(id, defaults), 0);
    EXPECT_EQ(AutoActionRules::bindings(defaults), (QVariantMap{{QStringLiteral("json"), kept.actionID()}}));
    EXPECT_EQ(defaults.stringArray(QStringLiteral("dictationAutomationSteps")), QStringList{QStringLiteral("copy")});
    // Phone sync keeps its own choice; whoever holds it hears the announcement.
    EXPECT_EQ(defaults.string(QStringLiteral("phoneSyncAutoActionID")).value_or(QString()), id);
    EXPECT_EQ(sequences->sequences()[0].stepIDs, QStringList{QStringLiteral("fix")});
    EXPECT_EQ(reopenSequences().sequences()[0].stepIDs, QStringList{QStringLiteral("fix")});

    // An id that no action has still saves.
    QFile::remove(customPath());
    store.remove(JsonUtil::newUuid());
    EXPECT_TRUE(QFileInfo::exists(customPath()));
}
