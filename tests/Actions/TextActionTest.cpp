#include "Actions/ActionInvocation.h"
#include "Actions/ActionCatalogue.h"
#include "Actions/ActionRegistry.h"
#include "Actions/ImageSource.h"
#include "Actions/TextAction.h"

#include "ActionsTestSupport.h"

#include <gtest/gtest.h>

namespace {

const TextAction& builtIn(const char* id) {
    for (const TextAction& a : ActionRegistry::defaults())
        if (a.id == QLatin1String(id)) return a;
    throw std::runtime_error("no such built-in");
}

CopyEvent event(const QString& text, bool rich = false) {
    CopyEvent e;
    e.text = text;
    e.hasRichText = rich;
    return e;
}

TextAction custom(const QString& uuid, const QString& title) {
    TextAction a;
    a.id = QStringLiteral("custom-") + uuid;
    a.title = title;
    a.promptTemplate = QStringLiteral("Do it\n\n{{text}}");
    return a;
}

}  // namespace

TEST(ActionRegistry, BuiltInCatalogue) {
    const auto& d = ActionRegistry::defaults();
    ASSERT_EQ(d.size(), 5);
    QStringList ids, titles, images;
    for (const auto& a : d) ids << a.id, titles << a.title, images << a.systemImage;
    EXPECT_EQ(ids, (QStringList{"translate", "fix", "organize", "plain-text", "clean-link"}));
    EXPECT_EQ(titles, ActionRegistry::builtInTitles());
    EXPECT_EQ(titles, (QStringList{"Translate", "Fix", "Organize", "Plain Text", "Clean Link"}));
    EXPECT_EQ(images, (QStringList{"globe", "checkmark.circle", "list.bullet", "doc.plaintext", "link"}));

    const auto& translate = builtIn("translate");
    EXPECT_EQ(translate.languages, (QStringList{"English", "Spanish", "French", "German", "Japanese"}));
    EXPECT_TRUE(translate.outputMustDiffer);
    EXPECT_EQ(translate.promptTemplate,
              "Translate the following text into {{language}}. Keep the original formatting and line breaks.\n\n{{text}}");
    EXPECT_EQ(builtIn("fix").minOutputRatio, 0.7);
    EXPECT_FALSE(builtIn("fix").maxOutputRatio);
    EXPECT_TRUE(builtIn("fix").promptTemplate.startsWith("Fix only the spelling, grammar, and punctuation errors"));
    EXPECT_TRUE(builtIn("fix").promptTemplate.endsWith("output the full corrected text.\n\n{{text}}"));
    EXPECT_EQ(builtIn("organize").minOutputRatio, 0.55);
    EXPECT_EQ(builtIn("organize").maxOutputRatio, 1.6);
    EXPECT_TRUE(builtIn("organize").promptTemplate.contains(QString::fromUtf8("each starting with \"- \". A sentence")));
    EXPECT_TRUE(builtIn("organize").promptTemplate.contains(QString::fromUtf8("must appear in the output \u2014 never")));
    EXPECT_TRUE(builtIn("plain-text").stripsFormatting);
    EXPECT_TRUE(builtIn("plain-text").promptTemplate.isEmpty());
    EXPECT_TRUE(builtIn("clean-link").cleansLink);
    EXPECT_TRUE(builtIn("clean-link").promptTemplate.isEmpty());

    // Everything else is neutral.
    for (const auto& a : d) {
        EXPECT_FALSE(a.allowsEmptyOutput || a.envelope || a.usesContext) << a.id.toStdString();
        EXPECT_FALSE(a.script || a.destination || a.searchPrefix || a.imageSource || a.fileFormat
                     || a.systemInstructions || a.pinnedEngine)
            << a.id.toStdString();
    }
}

TEST(ActionCatalogue, AllAppendsCustomActionsInStoreOrder) {
    EXPECT_EQ(ActionCatalogue().all(), ActionRegistry::defaults());
    QList<TextAction> customs{custom("B", "Second"), custom("A", "First")};
    const ActionCatalogue catalogue([&] { return customs; });
    auto all = catalogue.all();
    ASSERT_EQ(all.size(), 7);
    EXPECT_EQ(all[5].id, "custom-B");
    EXPECT_EQ(all[6].id, "custom-A");
    customs.removeFirst();  // read fresh every time
    EXPECT_EQ(catalogue.all().size(), 6);
}

TEST(TextAction, Applies) {
    const auto& plain = builtIn("plain-text");
    const auto& clean = builtIn("clean-link");
    EXPECT_TRUE(plain.applies(event("text", true)));
    EXPECT_FALSE(plain.applies(event("text", false)));
    EXPECT_FALSE(plain.applies(std::nullopt));
    EXPECT_TRUE(clean.applies(event("https://example.org/a?utm_source=x")));
    EXPECT_FALSE(clean.applies(event("https://example.org/a?id=3")));
    EXPECT_FALSE(clean.applies(event("read this https://example.org/a?utm_source=x")));
    EXPECT_FALSE(clean.applies(std::nullopt));
    for (const char* id : {"translate", "fix", "organize"}) {
        EXPECT_TRUE(builtIn(id).applies(std::nullopt));
        EXPECT_TRUE(builtIn(id).applies(event("x")));
    }
}

TEST(TextAction, FollowUpInstructions) {
    EXPECT_EQ(TextAction::followUpInstructions("Make it shorter", std::nullopt), "Make it shorter");
    EXPECT_EQ(TextAction::followUpInstructions("Make it shorter", QStringLiteral("   ")), "Make it shorter");
    EXPECT_EQ(TextAction::followUpInstructions("Make it shorter", QStringLiteral("  Fix \n")),
              "Make it shorter\n\nThe provided text is the output of the user's previous \"Fix\" step. Treat the "
              "instruction as a follow-up that refines that result.");
}

TEST(ImageSource, RawValuesAreExact) {
    EXPECT_EQ(imageSourceFromRawValue("ocr"), ImageSource::ocr);
    EXPECT_EQ(imageSourceFromRawValue("colors"), ImageSource::colors);
    EXPECT_EQ(imageSourceFromRawValue("stats"), ImageSource::stats);
    EXPECT_FALSE(imageSourceFromRawValue("OCR"));
    EXPECT_FALSE(imageSourceFromRawValue(""));
    EXPECT_EQ(rawValue(ImageSource::colors), "colors");
}

TEST(ActionInvocation, DisplayTitle) {
    ActionInvocation inv{builtIn("translate")};
    EXPECT_EQ(inv.displayTitle(), "Translate");
    inv.language = QStringLiteral("Japanese");
    EXPECT_EQ(inv.displayTitle(), QString::fromUtf8("Translate \u2192 Japanese"));
    inv.titleOverride = QStringLiteral("My sequence");
    EXPECT_EQ(inv.displayTitle(), "My sequence");
}

TEST(ActionInvocation, ContextBlockOnlyForPromptActionsWithAContext) {
    ActionContext context;
    context.recentClips = {{QStringLiteral("clip"), QStringLiteral("Safari"), std::nullopt}};

    TextAction prompt = custom("U", "Prompt");
    prompt.usesContext = true;
    ActionInvocation inv{prompt};
    EXPECT_FALSE(inv.contextBlock());  // no context attached
    inv.context = ActionContext{};
    EXPECT_FALSE(inv.contextBlock());  // an empty context
    inv.context = context;
    EXPECT_EQ(inv.contextBlock(), context.render());

    TextAction script = prompt;
    script.script = QStringLiteral("function transform(input) { return input; }");
    EXPECT_FALSE((ActionInvocation{script, {}, false, {}, {}, context}.contextBlock()));
    TextAction smart = prompt;
    smart.envelope = true;
    EXPECT_FALSE((ActionInvocation{smart, {}, false, {}, {}, context}.contextBlock()));
    TextAction noContext = prompt;
    noContext.usesContext = false;
    EXPECT_FALSE((ActionInvocation{noContext, {}, false, {}, {}, context}.contextBlock()));
}
