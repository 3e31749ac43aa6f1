// The coordinator's side of the history picker: what it offers, what a pick pastes or runs,
// read back from the clipboard, the posted keys, the history and the popup.
#include "App/CoordinatorFixture.h"

#include "Actions/ActionCatalogue.h"
#include "Actions/ActionRegistry.h"
#include "Actions/AutoActionRules.h"
#include "Actions/CustomActionStore.h"
#include "Clipboard/ClipboardWriter.h"
#include "History/HistoryManagerWindowController.h"
#include "History/HistoryWindowController.h"
#include "Platform/Pasteboard.h"
#include "support/ScriptedEngine.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

QByteArray onePixelPNG() {
    return QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
}

TextAction customAction(const QString& id, const QString& title) {
    TextAction a;
    a.id = id;
    a.title = title;
    a.promptTemplate = QStringLiteral("{{text}}");
    return a;
}

QStringList ids(const QList<TextAction>& actions) {
    QStringList out;
    for (const TextAction& a : actions) out << a.id;
    return out;
}

// The road class itself; the fixture below lends its name to the tests.
using Road = ::PickerRoad;

struct PickerRoad : ::testing::Test {
    CoordinatorFixture f;
    QList<TextAction> customs;
    ActionCatalogue catalogue{[this] { return customs; }};

    // The coordinator's catalogue lists these custom actions after the built-ins.
    AppCoordinator& startWithCustoms() {
        f.catalogue = &catalogue;
        return f.started();
    }

    ClipItem clip(const std::optional<QUuid>& id) {
        for (const ClipItem& c : f.store->items())
            if (id && c.id == *id) return c;
        ADD_FAILURE() << "no such clip";
        return ClipItem{};
    }
    ClipItem text(const QString& plain, bool rich = false) {
        std::optional<ClipboardHistoryStore::RichFlavors> flavors;
        if (rich) flavors = ClipboardHistoryStore::RichFlavors{{PasteboardType::html, "<b>" + plain.toUtf8() + "</b>"}};
        return clip(f.store->recordText(plain, flavors, QStringLiteral("Text Editor"), QStringLiteral("org.gnome.TextEditor"),
                                        f.clock.now()));
    }
    ClipItem image() {
        return clip(f.store->recordImage(onePixelPNG(), {1, 1}, std::nullopt, f.clock.now()));
    }
    QString clipboard() { return QString::fromUtf8(f.pasteboard.data(PasteboardType::string).value_or(QByteArray())); }
    int pastes() const {
        int n = 0;
        for (const KeyChord& k : f.synthesizer.posted) n += k.key == Qt::Key_V ? 1 : 0;
        return n;
    }
    std::optional<QDateTime> lastUsed(const QUuid& id) {
        for (const ClipItem& c : f.store->items())
            if (c.id == id) return c.lastCopied;
        return std::nullopt;
    }
    QString failure() {
        const auto* failed = f.popup().model().phase().as<PopupPhase::Failed>();
        return failed ? failed->message : QString();
    }
    QString runningTitle() {
        const auto* running = f.popup().model().phase().as<PopupPhase::Running>();
        return running ? running->actionTitle : QString();
    }
    const PopupPhase::Done* done() { return f.popup().model().phase().as<PopupPhase::Done>(); }
    // The running titles the popup showed, in order (a fast engine finishes before a test looks).
    QStringList titles;
    void recordTitles() {
        QObject::connect(&f.popup().model(), &PopupModel::changed, [this](PopupModel::Field) {
            const QString t = runningTitle();
            if (!t.isEmpty() && (titles.isEmpty() || titles.last() != t)) titles << t;
        });
    }
};

TEST_F(PickerRoad, OfferListsForClipsAndStacks) {
    AppCoordinator& c = startWithCustoms();
    TextAction smart = customAction(QStringLiteral("smart"), QStringLiteral("Smart"));
    smart.envelope = true;
    TextAction sent = customAction(QStringLiteral("sent"), QStringLiteral("Send"));
    sent.destination = QStringLiteral("notes");
    TextAction ocrThenFix = customAction(QStringLiteral("ocr-fix"), QStringLiteral("Read & Fix"));
    ocrThenFix.imageSource = ImageSource::ocr;
    customs = {customAction(QStringLiteral("shout"), QStringLiteral("Shout")), smart, sent, ocrThenFix};

    const ClipItem plain = text(QStringLiteral("a plain sentence"));
    const ClipItem rich = text(QStringLiteral("bold words"), true);
    const ClipItem tracked = text(QStringLiteral("https://example.com/page?utm_source=mail&id=4"));
    const ClipItem picture = image();

    const QStringList base{"translate", "fix", "organize"};
    const QStringList extra{"shout", "smart", "sent"};
    EXPECT_EQ(ids(c.pickerAnswers().historyActions(plain)), base + extra);
    EXPECT_EQ(ids(c.pickerAnswers().historyActions(rich)), base + QStringList{"plain-text"} + extra);
    EXPECT_EQ(ids(c.pickerAnswers().historyActions(tracked)), base + QStringList{"clean-link"} + extra);
    EXPECT_TRUE(c.pickerAnswers().historyActions(picture).isEmpty());

    const QList<HistoryImageAction> images = c.pickerAnswers().historyImageActions(picture);
    QStringList imageEntries;
    for (const HistoryImageAction& e : images) imageEntries << e.id + QLatin1Char('/') + e.title;
    EXPECT_EQ(imageEntries, (QStringList{"img-ocr/Extract Text", "img-colors/Analyze Colors", "img-stats/Image Stats",
                                         "ocr-fix/Read & Fix"}));
    EXPECT_FALSE(images[0].custom);
    ASSERT_TRUE(images[3].custom);
    EXPECT_EQ(images[3].source, ImageSource::ocr);
    EXPECT_TRUE(c.pickerAnswers().historyImageActions(plain).isEmpty());

    // A stack: what every text clip offers, without smart or delivering actions.
    EXPECT_EQ(ids(c.pickerAnswers().stackActions({rich, plain})), (base + QStringList{"shout"}));
    const ClipItem alsoRich = text(QStringLiteral("more"), true);
    EXPECT_EQ(ids(c.pickerAnswers().stackActions({rich, picture, alsoRich})), (base + QStringList{"plain-text", "shout"}));
    EXPECT_TRUE(c.pickerAnswers().stackActions({picture, image()}).isEmpty());
}

TEST_F(PickerRoad, KindLabelsAndStackText) {
    const QList<std::pair<std::optional<ClipKind>, QString>> kinds{
        {ClipKind::url, "Link"},       {ClipKind::email, "Email"},   {ClipKind::phone, "Phone"},
        {ClipKind::number, "Number"},  {ClipKind::json, "JSON"},     {ClipKind::identifier, "ID"},
        {ClipKind::code, "Code"},      {ClipKind::richText, "Rich Text"}, {ClipKind::plainText, "Text"},
        {ClipKind::image, "Image"},    {std::nullopt, "Text"}};
    for (const auto& [kind, label] : kinds) {
        ClipItem item;
        item.kind = kind;
        EXPECT_EQ(Road::kindLabel(item), label) << label.toStdString();
    }
    AppCoordinator& c = f.started();
    EXPECT_EQ(c.historyWindow().queries().typeTag(text(QStringLiteral("https://example.com"))), QStringLiteral("Link"));

    const auto of = [](ClipItem::Content content) {
        ClipItem item;
        item.content = std::move(content);
        return item;
    };
    const ClipItem a = of(ClipItem::Content::text("a")), b = of(ClipItem::Content::text("b")),
                   empty = of(ClipItem::Content::text("")), picture = of(ClipItem::Content::image("p.png", {1, 1}));
    EXPECT_EQ(Road::stackText({a, picture, b}), QStringLiteral("a\nb"));
    EXPECT_EQ(Road::stackText({empty, empty}), QStringLiteral("\n"));
    EXPECT_EQ(Road::stackText({picture}), QString());
}

TEST_F(PickerRoad, PastingAClipWritesItMarksItUsedAndPastes) {
    AppCoordinator& c = f.started();
    const ClipItem rich = text(QStringLiteral("bold words"), true);
    f.clock.advance(60);
    c.pickerRoad().pasteHistoryItem(rich, false);
    EXPECT_EQ(clipboard(), QStringLiteral("bold words"));
    EXPECT_TRUE(f.pasteboard.data(PasteboardType::html).has_value());
    EXPECT_EQ(pastes(), 1);
    EXPECT_EQ(lastUsed(rich.id), f.clock.now());

    c.pickerRoad().pasteHistoryItem(rich, true);
    EXPECT_FALSE(f.pasteboard.data(PasteboardType::html).has_value());

    // Without the key tap's trust the clip stays on the clipboard, unpasted.
    f.keyTap.trusted = false;
    c.pickerRoad().pasteHistoryItem(text(QStringLiteral("by hand")), false);
    EXPECT_EQ(clipboard(), QStringLiteral("by hand"));
    EXPECT_EQ(pastes(), 2);
}

TEST_F(PickerRoad, AnImageClipPastesItsPNGAndOneWhoseFileIsGonePastesNothing) {
    AppCoordinator& c = f.started();
    const ClipItem picture = image();
    c.pickerRoad().pasteHistoryItem(picture, false);
    EXPECT_EQ(f.pasteboard.data(PasteboardType::png), onePixelPNG());
    EXPECT_EQ(pastes(), 1);

    const ClipItem gone = clip(f.store->recordImage(onePixelPNG() + "2", {1, 1}, std::nullopt, f.clock.now()));
    const auto before = lastUsed(gone.id);
    ASSERT_TRUE(QFile::remove(*f.store->imageURL(gone)));
    f.pasteboard.copyText(QStringLiteral("untouched"));
    c.pickerRoad().pasteHistoryItem(gone, false);
    c.pickerRoad().copyHistoryItem(gone);
    EXPECT_EQ(clipboard(), QStringLiteral("untouched"));
    EXPECT_EQ(pastes(), 1);
    EXPECT_EQ(lastUsed(gone.id), before);
}

TEST_F(PickerRoad, TheManagersCopyPutsTheClipBackWithoutAPaste) {
    AppCoordinator& c = f.started();
    const ClipItem rich = text(QStringLiteral("bold words"), true);
    f.pasteboard.copyText(QStringLiteral("other"));
    Q_EMIT c.historyManagerWindow().copyRequested(rich);
    EXPECT_EQ(clipboard(), QStringLiteral("bold words"));
    EXPECT_TRUE(f.pasteboard.data(PasteboardType::html).has_value());
    EXPECT_EQ(pastes(), 0);
    Q_EMIT c.historyManagerWindow().copyRequested(image());
    EXPECT_EQ(f.pasteboard.data(PasteboardType::png), onePixelPNG());
    EXPECT_EQ(c.historyManagerWindow().typeTag()(image()), QStringLiteral("Image"));
}

TEST_F(PickerRoad, AMatchingAutomaticRuleRunsInsteadOfThePasteUnlessPlainOnly) {
    AutoActionRules::set(*f.defaults, QStringLiteral("fix"), CopyTrigger::url);
    AppCoordinator& c = f.started();
    recordTitles();
    const ClipItem link = text(QStringLiteral("https://example.com/a"));
    c.pickerRoad().handleHistoryPaste(link, false);
    EXPECT_EQ(titles, QStringList{QStringLiteral("Fix")});
    // One run of the rule's action: the engine's reply is shorter than Fix allows for this link,
    // so that run asks a second time, and no more.
    EXPECT_EQ(f.ollama->counters().transformCalls, 2);
    EXPECT_TRUE(f.ollama->counters().lastRequest.prompt.contains(QStringLiteral("https://example.com/a")));
    EXPECT_EQ(pastes(), 0);

    f.popup().dismiss();
    c.pickerRoad().handleHistoryPaste(link, true);
    EXPECT_EQ(clipboard(), QStringLiteral("https://example.com/a"));
    EXPECT_EQ(pastes(), 1);
}

TEST_F(PickerRoad, PromptsOnImagesAndBlankPrompts) {
    AppCoordinator& c = f.started();
    c.pickerRoad().runHistoryPrompt(image(), QStringLiteral("describe"));
    EXPECT_EQ(failure(), QStringLiteral("Prompts run on text clips — pick a text entry."));
    f.popup().dismiss();

    f.pasteboard.copyText(QStringLiteral("before"));
    c.pickerRoad().runHistoryPrompt(text(QStringLiteral("keep me")), QStringLiteral("  \n "));
    EXPECT_EQ(clipboard(), QStringLiteral("keep me"));
    EXPECT_FALSE(f.popupShows());

    recordTitles();
    c.pickerRoad().runHistoryPrompt(text(QStringLiteral("teh cat")), QStringLiteral(" fix it "));
    EXPECT_EQ(titles.value(0), QStringLiteral("Prompt"));
    ASSERT_TRUE(testing_support::spinUntil([&] { return done() != nullptr; }, 5000));
    EXPECT_EQ(clipboard(), QStringLiteral("The cat sat."));
}

TEST_F(PickerRoad, DeletingTheTypedTriggerPostsThatManyBackspaces) {
    AppCoordinator& c = f.started();
    for (int count : {0, -2}) {
        c.historyWindow().queries().deleteCharsBeforePaste(count);
        EXPECT_TRUE(f.synthesizer.posted.isEmpty()) << count;
    }
    c.historyWindow().queries().deleteCharsBeforePaste(5);
    ASSERT_EQ(f.synthesizer.posted.size(), 5);
    for (const KeyChord& k : f.synthesizer.posted) {
        EXPECT_EQ(k.key, int(Qt::Key_Backspace));
        EXPECT_EQ(k.modifiers, Qt::KeyboardModifiers());
    }
}

// A stack action over engines scripted per request.
struct StackRoad : PickerRoad {
    std::shared_ptr<ScriptedEngine> engine;
    AppCoordinator& start(QList<ScriptedEngine::Reply> replies) {
        engine = std::make_shared<ScriptedEngine>(QStringLiteral("ollama"), std::move(replies));
        AppCoordinator::Environment env = f.environment();
        env.ollamaProvider = engine;
        f.coordinator = std::make_unique<AppCoordinator>(env);
        f.coordinator->start();
        testing_support::drainEvents();
        recordTitles();
        return *f.coordinator;
    }
    static TextAction fix() { return ActionRegistry::defaults()[1]; }
};

TEST_F(StackRoad, TitlesProgressAndTheLabelCountsTheClipsThatFailed) {
    const auto failed = std::make_exception_ptr(std::runtime_error("engine down"));
    AppCoordinator& c = start({{{QStringLiteral("A.")}, nullptr},
                               {{}, failed},
                               {{QStringLiteral("C.")}, nullptr}});
    const QList<ClipItem> stack{text("a"), image(), text("b"), text("c")};
    c.pickerRoad().runStackAction(stack, fix(), std::nullopt);
    ASSERT_TRUE(testing_support::spinUntil([&] { return done() != nullptr; }, 10000));
    EXPECT_EQ(titles, (QStringList{"Fix · 3 clips", "Fix · 1/3", "Fix · 2/3", "Fix · 3/3"}));
    EXPECT_EQ(clipboard(), QStringLiteral("A.\nb\nC."));
    EXPECT_EQ(done()->label, QStringLiteral("Pasted 3 — 1 couldn’t be transformed"));
    EXPECT_TRUE(done()->pasted);
    EXPECT_EQ(pastes(), 1);
}

TEST_F(StackRoad, TheVerbIsCopiedWhenThePasteCannotBePosted) {
    AppCoordinator& c = start({{{QStringLiteral("X.")}, nullptr}});
    const QList<ClipItem> stack{text("a"), text("b"), text("c")};

    c.pickerRoad().runStackAction(stack, fix(), QStringLiteral("French"));
    EXPECT_EQ(titles.value(1), QStringLiteral("Fix → French · 1/3"));
    ASSERT_TRUE(testing_support::spinUntil([&] { return done() != nullptr; }, 10000));
    EXPECT_EQ(done()->label, QStringLiteral("Pasted 3 clips"));

    f.synthesizer.fails = true;
    c.pickerRoad().runStackAction(stack, fix(), std::nullopt);
    ASSERT_TRUE(testing_support::spinUntil([&] { return done() != nullptr; }, 10000));
    EXPECT_EQ(done()->label, QStringLiteral("Copied 3 clips"));
    EXPECT_FALSE(done()->pasted);

    f.synthesizer.fails = false;
    f.keyTap.trusted = false;
    c.pickerRoad().runStackAction(stack, fix(), std::nullopt);
    ASSERT_TRUE(testing_support::spinUntil([&] { return done() != nullptr; }, 10000));
    EXPECT_EQ(done()->label, QStringLiteral("Copied 3 clips"));
}

TEST_F(StackRoad, ACancelledStackRunWritesNothing) {
    ScriptedEngine::Reply held{{QStringLiteral("x"), QStringLiteral("X.")}, nullptr, true};
    AppCoordinator& c = start({held});
    const QList<ClipItem> stack{text("a"), text("b")};
    f.pasteboard.copyText(QStringLiteral("before"));
    c.pickerRoad().runStackAction(stack, fix(), std::nullopt);
    ASSERT_TRUE(testing_support::spinUntil([&] { return engine->state().holding; }, 5000));
    // Another history action takes over.
    c.pickerRoad().runHistoryPrompt(image(), QStringLiteral("x"));
    c.cancelInFlightWork();
    engine->release();
    // Every answer the engine gave is over, and what its readers queued has run.
    ASSERT_TRUE(testing_support::spinUntil(
        [&] { return engine->state().endedStreams == engine->requests().size(); }, 10000));
    testing_support::drainEvents();
    EXPECT_EQ(clipboard(), QStringLiteral("before"));
    EXPECT_EQ(pastes(), 0);
    EXPECT_EQ(done(), nullptr);
}

TEST_F(PickerRoad, PastingAStackJoinsItsTextsAndMarksEveryClipUsed) {
    AppCoordinator& c = f.started();
    const ClipItem a = text("a"), b = text("b", true);
    f.clock.advance(30);
    c.pickerRoad().pasteStack({a, image(), b});
    EXPECT_EQ(clipboard(), QStringLiteral("a\nb"));
    EXPECT_FALSE(f.pasteboard.data(PasteboardType::html).has_value());
    EXPECT_EQ(lastUsed(a.id), f.clock.now());
    EXPECT_EQ(lastUsed(b.id), f.clock.now());
    EXPECT_EQ(pastes(), 1);
    f.pasteboard.copyText(QStringLiteral("kept"));
    c.pickerRoad().pasteStack({image()});
    EXPECT_EQ(clipboard(), QStringLiteral("kept"));
    EXPECT_FALSE(f.popupShows());
}

TEST_F(PickerRoad, APickWhoseWindowNeverCameBackIsLeftOnTheClipboardWithASentence) {
    f.workspace.frontmost = RunningApp{std::nullopt, QStringLiteral("Text Editor"), 4242, {}, true, 7};
    AppCoordinator& c = f.started();
    text(QStringLiteral("alpha one"));
    text(QStringLiteral("beta two"));
    HistoryWindowController& picker = c.historyWindow();
    picker.show(false, 4);
    picker.pickerModel()->setSearch(QStringLiteral("beta"));
    f.clock.advance(1);
    ASSERT_TRUE(testing_support::spinUntil([&] { return !picker.pickerModel()->isSettling(); }, 5000));
    ASSERT_TRUE(picker.pickerModel()->handleKey(HistoryPickerKey{Qt::Key_Return, {}, {}, false}));
    EXPECT_FALSE(picker.isVisible());
    f.workspace.bringToFront(RunningApp{std::nullopt, QStringLiteral("Terminal"), 5151, {}, true, 9});
    f.clock.advance(0.25);
    EXPECT_EQ(clipboard(), QStringLiteral("beta two"));
    EXPECT_TRUE(f.synthesizer.posted.isEmpty()) << "keys were typed into another window";
    EXPECT_EQ(failure(), QStringLiteral("Text Editor didn’t come forward — the text is on the clipboard"));

    // When it does come back, the typed trigger is erased there and the clip pasted.
    f.popup().dismiss();
    f.workspace.frontmost = RunningApp{std::nullopt, QStringLiteral("Text Editor"), 4242, {}, true, 7};
    picker.show(false, 4);
    picker.pickerModel()->setSearch(QStringLiteral("alpha"));
    f.clock.advance(1);
    ASSERT_TRUE(testing_support::spinUntil([&] { return !picker.pickerModel()->isSettling(); }, 5000));
    ASSERT_TRUE(picker.pickerModel()->handleKey(HistoryPickerKey{Qt::Key_Return, {}, {}, false}));
    f.workspace.bringToFront(*f.workspace.frontmost);
    f.clock.advance(0.05);
    EXPECT_EQ(clipboard(), QStringLiteral("alpha one"));
    EXPECT_EQ(f.synthesizer.posted.size(), 5);
    EXPECT_EQ(pastes(), 1);
}

}  // namespace
