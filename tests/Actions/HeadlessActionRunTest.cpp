#include "Actions/ActionRegistry.h"
#include "Actions/HeadlessActionRun.h"

#include "ActionsTestSupport.h"

#include <gtest/gtest.h>

using namespace HeadlessActionRun;

namespace {

TextAction make(const QString& id, const QString& title) {
    TextAction a;
    a.id = id;
    a.title = title;
    return a;
}

QList<TextAction> catalogue() {
    QList<TextAction> list = ActionRegistry::defaults();
    list << make("custom-1B4E28BA-2FA1-11D2-883F-0016D3CCA427", "Summarize")
         << make("custom-AAAA", "fix")  // named like a built-in id: the id wins
         << make("custom-BBBB", QString::fromUtf8("Stra\u00dfe"))
         << make("custom-CCCC", "Summarize");
    return list;
}

}  // namespace

TEST(HeadlessActionRun, Resolve) {
    const auto list = catalogue();
    struct C {
        QString reference;
        const char* id;  // nullptr: none
    };
    const C cases[] = {
        {"FIX", "fix"},
        {"  clean-link \n", "clean-link"},
        {"1b4e28ba-2fa1-11d2-883f-0016d3cca427", "custom-1B4E28BA-2FA1-11D2-883F-0016D3CCA427"},
        {"summarize", "custom-1B4E28BA-2FA1-11D2-883F-0016D3CCA427"},
        {"Plain Text", "plain-text"},
        {QString::fromUtf8("STRASSE"), "custom-BBBB"},
        {"   ", nullptr},
        {"nothing like it", nullptr},
    };
    for (const C& c : cases) {
        const auto got = resolve(c.reference, list);
        if (c.id) {
            ASSERT_TRUE(got) << c.reference.toStdString();
            EXPECT_EQ(got->id, c.id);
        } else {
            EXPECT_FALSE(got) << c.reference.toStdString();
        }
    }
}

TEST(HeadlessActionRun, BlockersInOrder) {
    TextAction a = make("custom-1", "Everything");
    a.languages = QStringList{"English"};
    EXPECT_EQ(autoRunBlocker(a)->reason(), "needs a language choice");
    a.destination = QStringLiteral("app:org.gnome.TextEditor");
    EXPECT_EQ(autoRunBlocker(a)->reason(), "delivers to app:org.gnome.TextEditor");
    EXPECT_EQ(autoRunBlocker(a)->blocker, (Blocker{Blocker::Kind::delivers, "app:org.gnome.TextEditor"}));
    a.envelope = true;
    EXPECT_EQ(autoRunBlocker(a)->reason(), "is a smart action");
    a.imageSource = ImageSource::ocr;
    EXPECT_EQ(autoRunBlocker(a)->reason(), "runs on images");
    EXPECT_FALSE(autoRunBlocker(make("custom-2", "Plain")));
    TextAction emptyLanguages = make("custom-3", "Empty list");
    emptyLanguages.languages = QStringList{};
    EXPECT_EQ(autoRunBlocker(emptyLanguages)->kind, AutoRunBlocker::Kind::needsLanguage);

    QList<TextAction> list = ActionRegistry::defaults();
    list << a << make("custom-2", "Plain");
    QStringList ids;
    for (const auto& x : autoRunnableActions(list)) ids << x.id;
    EXPECT_EQ(ids, (QStringList{"fix", "organize", "plain-text", "clean-link", "custom-2"}));
}

TEST(HeadlessActionRun, LanguageCheck) {
    const TextAction& translate = ActionRegistry::defaults().first();
    EXPECT_EQ(languageCheck(ActionRegistry::defaults()[1], QStringLiteral("German")),
              (LanguageCheck{LanguageCheck::Kind::ready, std::nullopt, {}}));
    EXPECT_EQ(languageCheck(translate, std::nullopt).kind, LanguageCheck::Kind::missing);
    EXPECT_EQ(languageCheck(translate, QStringLiteral(" \n")).choices, *translate.languages);
    EXPECT_EQ(languageCheck(translate, QStringLiteral("  German ")).language, "German");
    EXPECT_EQ(languageCheck(translate, QStringLiteral("Klingon")).language, "Klingon");
}

TEST(HeadlessActionRun, PlanRejectionsAndRuns) {
    QList<TextAction> list = ActionRegistry::defaults();
    TextAction image = make("custom-img", "Read Image");
    image.imageSource = ImageSource::ocr;
    TextAction smart = make("custom-smart", "Play It");
    smart.envelope = true;
    TextAction delivering = make("custom-del", "To Notes");
    delivering.destination = QStringLiteral("notes");
    delivering.languages = QStringList{"English"};
    list << image << smart << delivering;

    struct C {
        std::optional<QString> reference;
        std::optional<QString> language;
        QString rejection;  // empty: a run
    };
    const C cases[] = {
        {std::nullopt, std::nullopt, "Missing required argument: action_id"},
        {QString(""), std::nullopt, "Missing required argument: action_id"},
        {QString("  "), std::nullopt,
         "No action matches \"  \". Built-in ids: fix, organize, translate, clean-link, plain-text. Custom action ids "
         "and names come from list_custom_actions."},
        {QString("custom-img"), std::nullopt, "This action runs on images from the screenshot flow, not on text clips."},
        {QString("play it"), std::nullopt,
         QString::fromUtf8("This is a smart action that performs a command in an app (open, play, search\u2026) "
                           "\u2014 it can only run from the Quillory popup, not through AI Tools.")},
        {QString("del"), std::nullopt,
         QString::fromUtf8("This action delivers its result to \"notes\" \u2014 it can only run from the Quillory "
                           "popup, not through AI Tools.")},
        {QString("translate"), std::nullopt,
         QString::fromUtf8("Translate needs a language \u2014 pass language, e.g. English, Spanish, French, German, "
                           "Japanese.")},
    };
    for (const C& c : cases) {
        const Plan p = plan(c.reference, c.language, list);
        ASSERT_EQ(p.kind, Plan::Kind::reject) << c.reference.value_or("<none>").toStdString();
        EXPECT_EQ(p.message, c.rejection);
    }
    Plan p = plan(QStringLiteral("translate"), QStringLiteral(" German "), list);
    ASSERT_EQ(p.kind, Plan::Kind::run);
    EXPECT_EQ(p.action->id, "translate");
    EXPECT_EQ(p.language, "German");
    p = plan(QStringLiteral("Fix"), std::nullopt, list);
    ASSERT_EQ(p.kind, Plan::Kind::run);
    EXPECT_EQ(p.action->id, "fix");
    EXPECT_FALSE(p.language);
}
