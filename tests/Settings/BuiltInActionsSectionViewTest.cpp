// The built-in actions section offscreen, driven through its buttons: the details, the copy
// button, the reset question, and a fork started from a dictation step through to the stored
// steps. Pictures go to build/settings-screenshots/.
#include "Settings/BuilderFixture.h"

#include "Actions/ActionRegistry.h"
#include "Clipboard/ClipboardWriter.h"
#include "Base/JsonUtil.h"
#include "Settings/BuiltInActionsModel.h"
#include "Settings/BuiltInActionsSectionView.h"
#include "Settings/CustomActionsSectionView.h"
#include "Settings/DictationStepsSectionView.h"
#include "Settings/SettingsWindow.h"
#include "support/FakePasteboard.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using settings_test::BuilderFixture;
using Tab = SettingsModel::SettingsTab;

namespace {

void spin() {
    for (int i = 0; i < 8; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

QStringList visibleTexts(const QWidget* root) {
    QStringList list;
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root->window())) list << label->text();
    return list;
}

QPushButton* visibleButton(const QWidget* root, const QString& title) {
    for (QPushButton* b : root->findChildren<QPushButton*>())
        if (b->text() == title && b->isVisibleTo(root->window())) return b;
    return nullptr;
}

class BuiltInActionsSectionViewTest : public ::testing::Test, protected BuilderFixture {
protected:
    void SetUp() override {
        window = std::make_unique<SettingsWindow>(*view, environment());
        view->setSelectedTab(Tab::actions);
        window->show();
        spin();
        section = window->pane(Tab::actions)->findChild<BuiltInActionsSectionView*>();
        ASSERT_TRUE(section);
    }
    void TearDown() override { window.reset(); }

    QWidget* row(const QString& id) { return section->findChild<QWidget*>(id); }
    void openDetail(const QString& id) {
        QWidget* r = row(id);
        ASSERT_TRUE(r);
        QTest::mouseClick(r->findChild<QToolButton*>(QStringLiteral("chevron")), Qt::LeftButton);
        spin();
    }
    void shoot(QWidget* target, const QString& name) {
        if (auto* scroll = qobject_cast<QScrollArea*>(window->currentPane())) scroll->ensureWidgetVisible(target, 0, 40);
        spin();
        ASSERT_TRUE(window->grab().save(settings_test::screenshotFolder() + "/" + name + ".png"));
    }

    std::unique_ptr<SettingsWindow> window;
    BuiltInActionsSectionView* section = nullptr;
};

TEST_F(BuiltInActionsSectionViewTest, TheFixAndPlainTextDetails) {
    const QStringList rows = visibleTexts(section);
    EXPECT_TRUE(rows.contains(BuiltInActionsModel::kCaption));
    for (const TextAction& action : ActionRegistry::defaults()) EXPECT_TRUE(rows.contains(action.title)) << action.id.toStdString();
    EXPECT_EQ(rows.count("NO AI"), 2) << "Plain Text and Clean Link run without a model";

    openDetail("fix");
    QWidget* fix = row("fix");
    const auto* prompt = fix->findChild<QPlainTextEdit*>(QStringLiteral("prompt"));
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->toPlainText(), BuiltInActionsModel::builtIn(QString("fix"))->promptTemplate);
    EXPECT_TRUE(prompt->isReadOnly());
    const QStringList fixTexts = visibleTexts(fix);
    EXPECT_TRUE(fixTexts.contains(BuiltInActionsModel::kPromptHeader));
    EXPECT_TRUE(fixTexts.contains(BuiltInActionsModel::kPlaceholderNote));
    EXPECT_TRUE(std::any_of(fixTexts.begin(), fixTexts.end(), [](const QString& t) { return t.contains("shorter than 70%"); }));
    EXPECT_TRUE(visibleButton(fix, BuiltInActionsModel::kForkButton));
    shoot(fix, "builtin-fix-detail");

    openDetail("plain-text");
    EXPECT_FALSE(row("fix")->findChild<QWidget*>(QStringLiteral("builtInDetail"))) << "one detail at a time";
    QWidget* plain = row("plain-text");
    EXPECT_FALSE(plain->findChild<QPlainTextEdit*>(QStringLiteral("prompt")));
    EXPECT_FALSE(visibleButton(plain, BuiltInActionsModel::kForkButton));
    const auto* blocker = plain->findChild<QLabel*>(QStringLiteral("blocker"));
    ASSERT_TRUE(blocker);
    EXPECT_TRUE(blocker->isVisibleTo(window.get()));
    EXPECT_TRUE(blocker->text().startsWith("Plain Text doesn’t use AI"));
    const auto* badge = plain->findChild<QLabel*>(QStringLiteral("noAI"));
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->toolTip(), BuiltInActionsModel::kNoAITip);
    EXPECT_TRUE(visibleTexts(plain).contains("Offered only when what you copied carries rich formatting."));
    shoot(plain, "builtin-plain-text-detail");
}

TEST_F(BuiltInActionsSectionViewTest, TheCopyButtonPutsTheTemplateOnTheClipboard) {
    openDetail("translate");
    auto* copy = row("translate")->findChild<QToolButton*>(QStringLiteral("copyPrompt"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->toolTip(), BuiltInActionsModel::kCopyTip);
    QTest::mouseClick(copy, Qt::LeftButton);
    const QString copied = QString::fromUtf8(clipboard.contents.value(PasteboardType::string));
    EXPECT_EQ(copied, BuiltInActionsModel::builtIn(QString("translate"))->promptTemplate);
    EXPECT_TRUE(copied.contains("{{language}}") && copied.contains("{{text}}"));
    EXPECT_TRUE(clipboard.contents.contains(ClipboardWriter::generatedMarker));
}

TEST_F(BuiltInActionsSectionViewTest, TheResetQuestionIsWindowModalAndResetsOnlyWhenConfirmed) {
    CustomActionStore::Fields f;
    f.name = "My Fix";
    f.prompt = "Fix it, and make it rhyme";
    f.script = "function transform(input) { return input; }";
    f.destination = "browser:firefox";
    f.forkedFrom = "fix";
    const CustomAction fork = customActions.add(f);

    view->builtInActions().askToReset(fork);
    spin();
    QMessageBox* dialog = section->dialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->text(), "Reset “My Fix” to the built-in prompt?");
    EXPECT_TRUE(dialog->informativeText().startsWith("Your instructions are replaced with “Fix”’s"));
    ASSERT_TRUE(dialog->grab().save(settings_test::screenshotFolder() + "/builtin-reset-dialog.png"));

    // Cancelled: nothing changes.
    QTest::mouseClick(visibleButton(dialog, "Cancel"), Qt::LeftButton);
    spin();
    EXPECT_FALSE(view->actionBuilder().draft().pendingForkPrompt);
    EXPECT_FALSE(section->dialog());
    EXPECT_EQ(customActions.action(fork.id), fork);

    view->builtInActions().askToReset(fork);
    spin();
    ASSERT_TRUE(section->dialog());
    QTest::mouseClick(visibleButton(section->dialog(), "Reset"), Qt::LeftButton);
    spin();
    EXPECT_FALSE(view->actionBuilder().draft().pendingForkPrompt);
    CustomActionStore reread(sequences, defaults, dir.path() + "/custom-actions.json");
    const auto reset = reread.action(fork.id);
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->prompt, BuiltInActionsModel::builtIn(QString("fix"))->promptTemplate);
    EXPECT_FALSE(reset->script);
    EXPECT_EQ(reset->minOutputRatio, 0.7);
    EXPECT_EQ(reset->destination, "browser:firefox");
}

TEST_F(BuiltInActionsSectionViewTest, AForkStartedFromTheThirdDictationStepSwitchesThatStep) {
    QVariantList stored{QStringLiteral("action:organize"), QStringLiteral("copy"), QStringLiteral("off:action:fix")};
    defaults.set(DictationAutomation::kStepsKey, stored);
    view->setSelectedTab(Tab::dictation);
    spin();
    QWidget* dictation = window->pane(Tab::dictation);
    auto* steps = dictation->findChild<DictationStepsSectionView*>();
    ASSERT_TRUE(steps);
    QList<QToolButton*> infos;
    for (QToolButton* b : steps->steps()->findChildren<QToolButton*>(QStringLiteral("info")))
        if (b->isVisibleTo(window.get())) infos << b;
    ASSERT_EQ(infos.size(), 2) << "the two action steps";
    QTest::mouseClick(infos[1], Qt::LeftButton);
    spin();
    QPushButton* fork = visibleButton(steps, BuiltInActionsModel::kForkButton);
    ASSERT_TRUE(fork) << "the step shows the built-in's own detail";
    QTest::mouseClick(fork, Qt::LeftButton);
    spin();

    EXPECT_EQ(view->selectedTab(), Tab::actions) << "the fork brings the user to the form";
    EXPECT_EQ(view->actionBuilder().draft().forkStepIndex, 2);
    auto* custom = window->pane(Tab::actions)->findChild<CustomActionsSectionView*>();
    ASSERT_TRUE(custom && custom->nameField());
    EXPECT_EQ(custom->nameField()->text(), "My Fix");
    EXPECT_FALSE(custom->nameField()->visibleRegion().isEmpty()) << "the form is scrolled into view";
    QTest::mouseClick(visibleButton(custom, "Create…"), Qt::LeftButton);
    spin();
    QPushButton* save = visibleButton(custom, "Save Action");
    ASSERT_TRUE(save) << "a fork goes straight to the review";
    EXPECT_FALSE(save->visibleRegion().isEmpty()) << "the review is scrolled into view";
    QTest::mouseClick(save, Qt::LeftButton);
    spin();

    ASSERT_EQ(customActions.actions().size(), 1);
    const CustomAction saved = customActions.actions().first();
    QMessageBox* dialog = section->dialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->text(), "Use “My Fix” in your dictation pipeline?");
    EXPECT_TRUE(dialog->informativeText().startsWith("Step 3 after dictation still runs the built-in “Fix”."));
    EXPECT_TRUE(visibleButton(dialog, "Keep “Fix”"));
    QTest::mouseClick(visibleButton(dialog, "Switch the Step"), Qt::LeftButton);
    spin();
    EXPECT_EQ(defaults.stringArray(DictationAutomation::kStepsKey),
              QStringList({"action:organize", "copy", "off:action:custom-" + JsonUtil::uuidString(saved.id)}));
}

}  // namespace
