#include "Popup/PopupModel.h"
#include "Popup/PopupTiming.h"

#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(PopupModelTest, StartsWithTheBuiltInActions) {
    PopupModel model;
    EXPECT_TRUE(model.phase().is(PopupPhase::actions));
    QStringList ids;
    for (const auto& a : model.actions()) ids << a.id;
    EXPECT_EQ(ids, QStringList({"translate", "fix", "organize", "plain-text", "clean-link"}));
    EXPECT_EQ(model.popupWidth(), 280);
    EXPECT_FALSE(model.resultExpanded());
}

TEST(PopupModelTest, KindFollowsTheCaseAndIgnoresValues) {
    const PopupPhase a = PopupPhase::Running{"Fix", "Ollama", "par"};
    const PopupPhase b = PopupPhase::Running{"Fix", "Ollama", "partial text"};
    EXPECT_EQ(a.kind(), b.kind());
    EXPECT_NE(a, b);
    EXPECT_EQ(a.kind(), 6);
    EXPECT_NE(a.kind(), PopupPhase(PopupPhase::Done{}).kind());
    const QList<PopupPhase> all = {
        PopupPhase::Actions{}, PopupPhase::ImageActions{}, PopupPhase::FolderInput{}, PopupPhase::PromptInput{},
        PopupPhase::LanguageChoice{}, PopupPhase::TooLong{}, PopupPhase::Running{}, PopupPhase::Done{},
        PopupPhase::Unchanged{}, PopupPhase::Saved{}, PopupPhase::ActionInstallOffer{}, PopupPhase::Failed{},
        PopupPhase::Dictating{}, PopupPhase::DictationSave{}};
    for (int i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].kind(), i);
}

TEST(PopupModelTest, EqualityComparesEveryValue) {
    PopupPhase::Done done;
    done.engine = "Ollama";
    done.resultText = "text";
    PopupPhase::Done pasted = done;
    pasted.pasted = true;
    EXPECT_NE(PopupPhase(done), PopupPhase(pasted));
    EXPECT_EQ(PopupPhase(done), PopupPhase(PopupPhase::Done(done)));

    PopupPhase::Done colors = done;
    colors.resultColors = QList<ColorAnalyzer::DominantColor>{{255, 0, 0, 0.5}};
    PopupPhase::Done otherColors = done;
    otherColors.resultColors = QList<ColorAnalyzer::DominantColor>{{255, 0, 1, 0.5}};
    EXPECT_NE(PopupPhase(colors), PopupPhase(otherColors));
    EXPECT_NE(PopupPhase(PopupPhase::FolderInput{}), PopupPhase(PopupPhase::FolderInput{QString("No such folder")}));
    EXPECT_NE(PopupPhase(PopupPhase::Unchanged{"a"}), PopupPhase(PopupPhase::Failed{"a"}));
}

TEST(PopupModelTest, SequenceItemIdIsUpperCaseUuid) {
    PopupModel::SequenceItem item;
    item.sequence.id = QUuid::fromString(QStringLiteral("{1b4e28ba-2fa1-11d2-883f-0016d3cca427}"));
    EXPECT_EQ(item.id(), "sequence-1B4E28BA-2FA1-11D2-883F-0016D3CCA427");
    EXPECT_EQ(item.id().size(), 45);
}

TEST(PopupModelTest, MessageWidthRule) {
    EXPECT_NEAR(PopupModel::messageWidth(QString(100, 'x')), 100.0 / 3 * 7.1 + 48, 1e-9);
    EXPECT_NEAR(PopupModel::messageWidth(QString(100, 'x')), 284.67, 0.01);
    EXPECT_EQ(PopupModel::messageWidth(QString(30, 'x')), 280);
    EXPECT_EQ(PopupModel::messageWidth(QString(300, 'x')), 460);
    QString flags;
    for (int i = 0; i < 100; ++i) flags += QString::fromUtf8("🇩🇪");  // 100 characters, 400 code units
    EXPECT_NEAR(PopupModel::messageWidth(flags), 284.67, 0.01);
}

TEST(PopupModelTest, TableIsMemoizedForTheLastText) {
    PopupModel model;
    const QString table = "a,b\n1,2\n3,4";
    const auto first = model.table(table);
    const auto second = model.table(table);
    EXPECT_EQ(model.tableParseCount(), 1);
    ASSERT_TRUE(second.rows);
    EXPECT_EQ(first.rows, second.rows);
    EXPECT_EQ(second.numeric, (std::set<int>{0, 1}));

    const auto prose = model.table("just words");
    EXPECT_FALSE(prose.rows);
    EXPECT_TRUE(prose.numeric.empty());
    model.table("just words");
    EXPECT_EQ(model.tableParseCount(), 2);  // a non-table is memoized too
    model.table(table);
    EXPECT_EQ(model.tableParseCount(), 3);  // only the last text is remembered
}

TEST(PopupModelTest, SettersNotifyTheView) {
    PopupModel model;
    QList<PopupModel::Field> seen;
    QObject::connect(&model, &PopupModel::changed, [&](PopupModel::Field f) { seen << f; });
    model.setPhase(PopupPhase::Failed{"x"});
    model.setSelectedRowID(QString("fix"));
    EXPECT_EQ(seen, (QList<PopupModel::Field>{PopupModel::Field::phase, PopupModel::Field::selectedRowID}));
}

TEST(PopupTimingTest, StaySecondsFromTheSetting) {
    struct Case {
        const char* name;
        QVariant stored;
        double expected;
    };
    const QList<Case> cases = {
        {"unset", QVariant(), 2.5},
        {"zero", QVariant(0), 2.5},
        {"negative", QVariant(-3), 2.5},
        {"below the minimum", QVariant(0.4), 1},
        {"above the maximum", QVariant(45), 30},
        {"a string", QVariant(QStringLiteral("4")), 2.5},
        {"infinite", QVariant(std::numeric_limits<double>::infinity()), 2.5},
        {"not a number", QVariant(std::nan("")), 2.5},
        {"ordinary", QVariant(6.0), 6},
        {"integer", QVariant(qint64(10)), 10},
    };
    for (const Case& c : cases) {
        UserDefaults d;
        if (c.stored.isValid()) d.set("popupStaySeconds", c.stored);
        EXPECT_EQ(PopupTiming::current(d), c.expected) << c.name;
    }
}

TEST(PopupTimingTest, ChoicesAndLabels) {
    EXPECT_EQ(PopupTiming::choices(), (QList<double>{1, 1.5, 2.5, 4, 6, 10}));
    EXPECT_EQ(PopupTiming::label(1), "1 second");
    EXPECT_EQ(PopupTiming::label(1.5), "1.5 seconds");
    EXPECT_EQ(PopupTiming::label(2.5), "2.5 seconds");
    EXPECT_EQ(PopupTiming::label(10), "10 seconds");
}
