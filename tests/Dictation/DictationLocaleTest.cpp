#include "Dictation/DictationLocale.h"
#include "support/FakeSpeechEngine.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

TEST(DictationLocaleRules, PickLocale) {
    struct Case {
        QString current;
        QStringList supported;
        std::optional<QString> expected;
    };
    const QStringList three{"en-US", "de-DE", "fr-FR"};
    const std::vector<Case> cases{
        {"de-CH", three, QStringLiteral("de-DE")},
        {"ja-JP", three, QStringLiteral("en-US")},
        {"ja-JP", {"fr-FR", "it-IT"}, QStringLiteral("fr-FR")},
        {"ja-JP", {}, std::nullopt},
        {"fr-FR", three, QStringLiteral("fr-FR")},
        {"en-GB", {"de-DE", "en-US", "en-GB"}, QStringLiteral("en-GB")},
        {"C", three, QStringLiteral("en-US")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DictationLocale::pick(c.supported, c.current), c.expected) << c.current.toStdString();
}

TEST(DictationLocaleRules, InstalledModelComparesWholeIds) {
    FakeSpeechEngine engine;
    engine.installed = {"en-GB"};
    EXPECT_FALSE(testing_support::waitFor(DictationLocale::isModelInstalled(engine, "en-US")));
    EXPECT_TRUE(testing_support::waitFor(DictationLocale::isModelInstalled(engine, "en-GB")));
}
