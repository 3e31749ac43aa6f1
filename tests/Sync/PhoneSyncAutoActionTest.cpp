#include "Sync/PhoneSyncAutoAction.h"

#include "Actions/ActionRegistry.h"
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

namespace {

using Kind = PhoneSyncAutoAction::Resolution::Kind;

TextAction custom(const QString& id, const QString& title) {
    TextAction a;
    a.id = id;
    a.title = title;
    a.promptTemplate = QStringLiteral("{{text}}");
    return a;
}

}  // namespace

TEST(PhoneSyncAutoAction, ResolvesTheStoredChoiceInTheBlockersOrder) {
    UserDefaults defaults;
    const QList<TextAction> builtIns = ActionRegistry::defaults();
    auto resolution = PhoneSyncAutoAction::resolve(builtIns, defaults);
    ASSERT_EQ(resolution.kind, Kind::run) << "nothing stored: Fix";
    EXPECT_EQ(resolution.action->id, QStringLiteral("fix"));

    TextAction image = custom("custom-image", "Read");
    image.imageSource = ImageSource::ocr;
    image.envelope = true;
    TextAction smart = custom("custom-smart", "Play");
    smart.envelope = true;
    smart.destination = QStringLiteral("app:org.gnome.TextEditor");
    TextAction delivering = custom("custom-send", "Send");
    delivering.destination = QStringLiteral("app:org.gnome.TextEditor");
    delivering.languages = QStringList{QStringLiteral("German")};
    TextAction language = custom("custom-lang", "Say");
    language.languages = QStringList{QStringLiteral("German")};
    const QList<TextAction> actions{image, smart, delivering, language, custom("twin", "First"), custom("twin", "Second")};

    struct Case {
        const char* stored;
        Kind kind;
        QString detail;  // the blocked message, or the title that runs, or the missing id
    };
    const std::vector<Case> cases{
        {"custom-image", Kind::ineligible, "Read runs on images"},
        {"custom-smart", Kind::ineligible, "Play is a smart action"},
        {"custom-send", Kind::ineligible, "Send delivers to app:org.gnome.TextEditor"},
        {"custom-lang", Kind::ineligible, "Say needs a language choice"},
        {"twin", Kind::run, "First"},
        {"custom-deleted", Kind::missing, "custom-deleted"},
        {"", Kind::missing, ""},
    };
    for (const Case& c : cases) {
        defaults.set(QStringLiteral("phoneSyncAutoActionID"), QString::fromLatin1(c.stored));
        resolution = PhoneSyncAutoAction::resolve(actions, defaults);
        ASSERT_EQ(resolution.kind, c.kind) << c.stored;
        if (c.kind == Kind::ineligible)
            EXPECT_EQ(PhoneSyncAutoAction::blockedMessage(*resolution.action, *resolution.blocker),
                      c.detail + QStringLiteral(" — it can’t run on text from your iPhone. Pick another action in "
                                                "Settings → iPhone Sync."));
        else if (c.kind == Kind::run)
            EXPECT_EQ(resolution.action->title, c.detail);
        else
            EXPECT_EQ(resolution.id, c.detail);
    }
}

TEST(PhoneSyncAutoAction, ClearForgetsOnlyTheStoredAction) {
    UserDefaults defaults;
    defaults.set(QStringLiteral("phoneSyncAutoActionID"), QStringLiteral("custom-a"));
    PhoneSyncAutoAction::clear(QStringLiteral("custom-b"), defaults);
    EXPECT_EQ(defaults.string(QStringLiteral("phoneSyncAutoActionID")), QStringLiteral("custom-a"));
    PhoneSyncAutoAction::clear(QStringLiteral("custom-a"), defaults);
    EXPECT_FALSE(defaults.contains(QStringLiteral("phoneSyncAutoActionID")));
    const auto resolution = PhoneSyncAutoAction::resolve(ActionRegistry::defaults(), defaults);
    ASSERT_EQ(resolution.kind, Kind::run);
    EXPECT_EQ(resolution.action->id, QStringLiteral("fix"));
}
