// The built-in action guide and the fork rules over the real catalogue.
#include "Actions/ActionRegistry.h"
#include "Actions/BuiltInActionGuide.h"

#include "ActionsTestSupport.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

const TextAction& builtIn(const QString& id) {
    for (const TextAction& a : ActionRegistry::defaults())
        if (a.id == id) return a;
    throw std::runtime_error("no built-in " + id.toStdString());
}

TEST(BuiltInActionGuide, TheFiveEntriesAreTheGoldenFixture) {
    QFile fixture(testing_support::sourceDir() + QStringLiteral("/tests/Actions/fixtures/built-in-action-guide.json"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly)) << fixture.fileName().toStdString();
    const QJsonArray expected = QJsonDocument::fromJson(fixture.readAll()).array();
    ASSERT_EQ(expected.size(), 5);
    for (const auto& item : expected) {
        const QJsonObject e = item.toObject();
        const QString id = e.value(QStringLiteral("id")).toString();
        SCOPED_TRACE(id.toStdString());
        const auto entry = BuiltInActionGuide::entry(id);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->subtitle, e.value(QStringLiteral("subtitle")).toString());
        EXPECT_EQ(entry->summary, e.value(QStringLiteral("summary")).toString());
        QStringList notes;
        for (const auto& n : e.value(QStringLiteral("notes")).toArray()) notes << n.toString();
        EXPECT_EQ(entry->notes, notes);
    }
    // Every built-in action has an entry; nothing else does.
    for (const TextAction& a : ActionRegistry::defaults()) EXPECT_TRUE(BuiltInActionGuide::entry(a.id)) << a.id.toStdString();
    EXPECT_FALSE(BuiltInActionGuide::entry(QStringLiteral("Fix")));
    EXPECT_FALSE(BuiltInActionGuide::entry(QStringLiteral("custom-6F1C3A52-8D44-4B7E-9A0B-2E5D7C1F4A90")));
}

TEST(BuiltInActionGuide, GuardRails) {
    TextAction both;
    both.minOutputRatio = 0.55;
    both.maxOutputRatio = 1.6;
    EXPECT_EQ(BuiltInActionGuide::guardRails(both),
              (QStringList{QStringLiteral("Length check: a result shorter than 55% of what you gave it is rejected and the run counts as a "
                                          "failure — that is how a dropped sentence gets caught instead of quietly replacing your text."),
                           QStringLiteral("Length check: a result longer than 160% of what you gave it is rejected — that is how "
                                          "duplicated content gets caught.")}));
    TextAction identity;
    identity.outputMustDiffer = true;
    EXPECT_EQ(BuiltInActionGuide::guardRails(identity),
              QStringList{QStringLiteral("A result identical to your text is rejected — that means the model handed the job back rather than doing it.")});
    EXPECT_TRUE(BuiltInActionGuide::guardRails(TextAction{}).isEmpty());
}

TEST(BuiltInActionFork, BlockerAndNameRules) {
    EXPECT_EQ(BuiltInActionFork::blocker(builtIn(QStringLiteral("plain-text"))),
              QStringLiteral("Plain Text doesn’t use AI — it’s a fixed rewrite Quillory performs on your computer, so there’s no prompt to tailor."));
    EXPECT_FALSE(BuiltInActionFork::blocker(builtIn(QStringLiteral("fix"))));

    const QStringList titles = ActionRegistry::builtInTitles();
    EXPECT_EQ(BuiltInActionFork::nameProblem(QStringLiteral(" fix "), titles),
              QStringLiteral("“Fix” is a built-in action’s name — pick a different one (“My Fix”, say). Actions are looked up by name "
                             "as well as by id, and the built-in wins: an action of yours called “Fix” would never be the one that "
                             "runs from a dictation step, a saved sequence, or AI Tools."));
    EXPECT_FALSE(BuiltInActionFork::nameProblem(QStringLiteral("Fix it"), titles));

    EXPECT_EQ(BuiltInActionFork::unique(QStringLiteral("Notes"), {QStringLiteral("notes"), QStringLiteral("notes 2")}), QStringLiteral("Notes 3"));
    EXPECT_EQ(BuiltInActionFork::unique(QStringLiteral("Notes"), {}), QStringLiteral("Notes"));

    EXPECT_EQ(BuiltInActionFork::disambiguated(QStringLiteral("Fix"), titles, {}), QStringLiteral("Fix (imported)"));
    EXPECT_EQ(BuiltInActionFork::disambiguated(QStringLiteral("Fix"), titles, {QStringLiteral("Fix (Imported)")}), QStringLiteral("Fix (imported) 2"));
    // The name as typed, trimmed: the typed case stays.
    EXPECT_EQ(BuiltInActionFork::disambiguated(QStringLiteral(" organize\n"), titles, {QStringLiteral("Organize (imported)")}),
              QStringLiteral("organize (imported) 2"));
    EXPECT_EQ(BuiltInActionFork::disambiguated(QStringLiteral("Organize"), titles, {QStringLiteral("Organize (imported)")}),
              QStringLiteral("Organize (imported) 2"));
    // An existing custom action's name is renamed the same way.
    EXPECT_EQ(BuiltInActionFork::disambiguated(QStringLiteral("My Organize"), titles, {QStringLiteral("My Organize")}),
              QStringLiteral("My Organize (imported)"));
    EXPECT_EQ(BuiltInActionFork::disambiguated(QStringLiteral(" my organize "), titles,
                                              {QStringLiteral("My Organize"), QStringLiteral("My Organize (imported)")}),
              QStringLiteral("my organize (imported) 2"));
    EXPECT_EQ(BuiltInActionFork::disambiguated(QStringLiteral("My Organize"), titles, {QStringLiteral("My Organizer")}),
              QStringLiteral("My Organize"));

    EXPECT_EQ(BuiltInActionFork::forkName(QStringLiteral("Fix"), {}), QStringLiteral("My Fix"));
    EXPECT_EQ(BuiltInActionFork::forkName(QStringLiteral("Fix"), {QStringLiteral("My Fix")}), QStringLiteral("My Fix 2"));
}

}  // namespace
