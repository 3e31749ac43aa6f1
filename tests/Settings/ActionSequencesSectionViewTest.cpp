// The "Action Sequences" section in the settings window offscreen, driven through its field,
// menus and buttons into the sequence store; a picture of sequences in each status colour goes
// to build/settings-screenshots/.
#include "Platform/UserDefaults.h"
#include "Settings/SettingsFixture.h"

#include "Settings/ActionSequencesSectionView.h"
#include "Settings/SettingsWindow.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using settings_test::SettingsFixture;

namespace {

void spin() {
    for (int i = 0; i < 8; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

class ActionSequencesSectionViewTest : public ::testing::Test, protected SettingsFixture {
protected:
    void SetUp() override {
        TextAction smart = action("custom-smart", "Summarise");
        smart.envelope = true;
        extraActions = {smart};
        view = std::make_unique<SettingsModel>(SettingsModel::Callbacks{}, environment());
        window = std::make_unique<SettingsWindow>(*view, environment());
        view->setSelectedTab(SettingsModel::SettingsTab::actions);
        window->show();
        spin();
        section = window->pane(SettingsModel::SettingsTab::actions)->findChild<ActionSequencesSectionView*>();
        ASSERT_TRUE(section);
    }
    void TearDown() override {
        window.reset();
        view.reset();
    }

    QList<ActionSequence> onDisk() const {
        UserDefaults unused;
        return ActionSequenceStore(unused, dir.path() + QStringLiteral("/action-sequences.json")).sequences();
    }
    QWidget* block(int index) {
        const QList<QWidget*> blocks = section->editorWidgets();
        if (index >= blocks.size()) {
            ADD_FAILURE() << "no sequence " << index;
            return nullptr;
        }
        return blocks[index];
    }
    static QStringList stepTexts(QWidget* block) {
        QStringList rows;
        for (QWidget* row : block->findChildren<QWidget*>(QStringLiteral("step"))) {
            if (!row->isVisibleTo(block)) continue;
            QString text = row->findChild<QLabel*>(QStringLiteral("number"))->text() + QLatin1Char(' ') +
                           row->findChild<QLabel*>(QStringLiteral("title"))->text();
            if (auto* badge = row->findChild<QLabel*>(QStringLiteral("badge"))) text += QStringLiteral(" [") + badge->text() + ']';
            rows << text;
        }
        return rows;
    }
    static QString status(QWidget* block) { return block->findChild<QLabel*>(QStringLiteral("status"))->text(); }
    static QColor statusColour(QWidget* block) {
        return block->findChild<QLabel*>(QStringLiteral("status"))->palette().color(QPalette::WindowText);
    }
    void chooseStep(int index, const QString& title) {
        QPushButton* add = block(index)->findChild<QPushButton*>(QStringLiteral("addStep"));
        for (QAction* entry : add->menu()->actions())
            if (entry->text() == title) {
                entry->trigger();
                spin();
                return;
            }
        ADD_FAILURE() << "no step " << title.toStdString();
    }
    void pressInRow(int index, int row, const QString& button) {
        QList<QWidget*> rows;
        for (QWidget* r : block(index)->findChildren<QWidget*>(QStringLiteral("step")))
            if (r->isVisibleTo(block(index))) rows << r;
        ASSERT_LT(row, rows.size());
        QTest::mouseClick(rows[row]->findChild<QToolButton*>(button), Qt::LeftButton);
        spin();
    }
    void addByField(const QString& name) {
        QTest::keyClicks(section->newNameField(), name);
        QTest::keyClick(section->newNameField(), Qt::Key_Return);
        spin();
    }

    std::unique_ptr<SettingsModel> view;
    std::unique_ptr<SettingsWindow> window;
    ActionSequencesSectionView* section = nullptr;
};

TEST_F(ActionSequencesSectionViewTest, TheFieldAddsOnReturnAndStaysDisabledForSpaces) {
    EXPECT_FALSE(section->addButton()->isEnabled());
    EXPECT_TRUE(section->editorWidgets().isEmpty());
    QTest::keyClicks(section->newNameField(), "   ");
    spin();
    EXPECT_FALSE(section->addButton()->isEnabled());
    QTest::keyClick(section->newNameField(), Qt::Key_Return);
    spin();
    EXPECT_EQ(section->newNameField()->text(), "   ") << "Return neither adds nor clears";
    EXPECT_TRUE(sequences.sequences().isEmpty());

    section->newNameField()->clear();
    addByField("  Work  ");
    EXPECT_EQ(section->newNameField()->text(), "");
    EXPECT_FALSE(section->addButton()->isEnabled());
    ASSERT_EQ(onDisk().size(), 1);
    EXPECT_EQ(onDisk().first().name, "Work");
    ASSERT_EQ(section->editorWidgets().size(), 1);
    EXPECT_EQ(block(0)->findChild<QLineEdit*>(QStringLiteral("name"))->text(), "Work");
    EXPECT_EQ(status(block(0)), "No steps yet — add at least one action.");
    EXPECT_EQ(statusColour(block(0)), QColor(0xC9, 0x5A, 0x00)) << "orange";

    QTest::keyClicks(section->newNameField(), "Work");
    QTest::mouseClick(section->addButton(), Qt::LeftButton);
    spin();
    EXPECT_EQ(section->editorWidgets().size(), 2) << "a second sequence of the same name";
}

TEST_F(ActionSequencesSectionViewTest, TypingRenamesAtEveryKeystrokeInTheSameField) {
    addByField("Work");
    QLineEdit* name = block(0)->findChild<QLineEdit*>(QStringLiteral("name"));
    name->setFocus();
    name->selectAll();
    QStringList seen;
    for (const char* key : {"H", "o", "m", "e"}) {
        QTest::keyClicks(name, key);
        spin();
        seen << sequences.sequences().first().name;
        EXPECT_EQ(block(0)->findChild<QLineEdit*>(QStringLiteral("name")), name) << "the field is kept, cursor and all";
    }
    EXPECT_EQ(seen, (QStringList{"H", "Ho", "Hom", "Home"}));
    EXPECT_EQ(name->cursorPosition(), 4);
    EXPECT_EQ(onDisk().first().name, "Home");
    name->selectAll();
    QTest::keyClick(name, Qt::Key_Backspace);
    spin();
    EXPECT_EQ(onDisk().first().name, "") << "an empty name is stored as it is";
}

TEST_F(ActionSequencesSectionViewTest, StepsThroughTheMenuAndTheRowButtons) {
    addByField("Brief");
    QStringList offered;
    for (QAction* entry : block(0)->findChild<QPushButton*>(QStringLiteral("addStep"))->menu()->actions())
        offered << entry->text();
    EXPECT_EQ(offered, (QStringList{"Fix", "Organize", "Plain Text", "Clean Link", "Summarise"}));

    chooseStep(0, "Summarise");
    chooseStep(0, "Plain Text");
    EXPECT_EQ(stepTexts(block(0)), (QStringList{"1. Summarise [SMART]", "2. Plain Text"}));
    EXPECT_EQ(status(block(0)), "Summarise is a smart action, so it can only be the last step.");
    EXPECT_EQ(onDisk().first().stepIDs, (QStringList{"custom-smart", "plain-text"}));

    pressInRow(0, 0, "down");
    EXPECT_EQ(stepTexts(block(0)), (QStringList{"1. Plain Text", "2. Summarise [SMART]"}));
    EXPECT_EQ(status(block(0)), "Copy → Plain Text → Summarise");
    EXPECT_EQ(statusColour(block(0)), QColor(0x6E, 0x6E, 0x73)) << "secondary";

    chooseStep(0, "Plain Text");
    pressInRow(0, 2, "up");
    EXPECT_EQ(onDisk().first().stepIDs, (QStringList{"plain-text", "plain-text", "custom-smart"}));
    pressInRow(0, 0, "remove");
    EXPECT_EQ(stepTexts(block(0)), (QStringList{"1. Plain Text", "2. Summarise [SMART]"}));
    EXPECT_EQ(onDisk().first().stepIDs, (QStringList{"plain-text", "custom-smart"}));
}

TEST_F(ActionSequencesSectionViewTest, DeleteAsksInAWindowModalBoxAndRemovesTheRule) {
    const ActionSequence work{QUuid::createUuid(), "Work", {"fix", "plain-text"}};
    sequences.setSequences({work});
    sequences.persist();
    defaults.set("autoActions", QVariantMap{{"url", work.sequenceID()}});
    spin();
    QTest::mouseClick(block(0)->findChild<QToolButton*>(QStringLiteral("trash")), Qt::LeftButton);
    spin();
    QMessageBox* box = section->openConfirmation();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), "Delete “Work”?");
    box->reject();
    spin();
    EXPECT_FALSE(section->model().pendingDelete()) << "any dismissal clears the pending sequence";
    EXPECT_EQ(onDisk().size(), 1);

    QTest::mouseClick(block(0)->findChild<QToolButton*>(QStringLiteral("trash")), Qt::LeftButton);
    spin();
    box = section->openConfirmation();
    ASSERT_TRUE(box);
    QPushButton* remove = nullptr;
    for (QAbstractButton* b : box->buttons())
        if (b->text() == "Delete") remove = qobject_cast<QPushButton*>(b);
    ASSERT_TRUE(remove);
    QTest::mouseClick(remove, Qt::LeftButton);
    spin();
    EXPECT_TRUE(onDisk().isEmpty());
    EXPECT_TRUE(section->editorWidgets().isEmpty());
    EXPECT_FALSE(defaults.dictionary("autoActions").value_or(QVariantMap()).contains("url"));
    EXPECT_FALSE(section->model().pendingDelete());
}

TEST_F(ActionSequencesSectionViewTest, SequencesInEachStatusColourAndAFailedSave) {
    sequences.setSequences({{QUuid::createUuid(), "Tidy", {"fix", "plain-text"}},
                            {QUuid::createUuid(), "Brief", {"custom-smart", "fix"}},
                            {QUuid::createUuid(), "Old", {"fix", "custom-deleted"}},
                            {QUuid::createUuid(), "Empty", {}}});
    spin();
    ASSERT_EQ(section->editorWidgets().size(), 4);
    EXPECT_EQ(status(block(0)), "Copy → Fix → Plain Text");
    EXPECT_EQ(statusColour(block(0)), QColor(0x6E, 0x6E, 0x73));
    EXPECT_EQ(statusColour(block(1)), QColor(0xC9, 0x5A, 0x00));
    EXPECT_EQ(status(block(2)), "A step’s action was deleted — remove the flagged step.");
    EXPECT_EQ(statusColour(block(2)), QColor(0xD7, 0x26, 0x1E));
    EXPECT_EQ(stepTexts(block(2)), (QStringList{"1. Fix", "2. Missing action"}));
    EXPECT_EQ(statusColour(block(3)), QColor(0xC9, 0x5A, 0x00));
    EXPECT_FALSE(section->saveFailureLabel()->isVisibleTo(window.get()));

    // The file's folder turns into a plain file: the next edit cannot be saved.
    ASSERT_TRUE(QDir(dir.path()).removeRecursively());
    QFile blocker(dir.path());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QTest::keyClicks(block(3)->findChild<QLineEdit*>(QStringLiteral("name")), "!");
    spin();
    EXPECT_EQ(sequences.sequences()[3].name, "Empty!") << "the edit shows all the same";
    EXPECT_TRUE(section->saveFailureLabel()->isVisibleTo(window.get()));
    EXPECT_EQ(section->saveFailureLabel()->text(),
              "Couldn’t save your sequences — this change will be lost when Quillory quits.");
    EXPECT_EQ(section->saveFailureLabel()->palette().color(QPalette::WindowText), QColor(0xD7, 0x26, 0x1E));

    auto* scroll = qobject_cast<QScrollArea*>(window->pane(SettingsModel::SettingsTab::actions));
    ASSERT_TRUE(scroll);
    scroll->ensureWidgetVisible(section->saveFailureLabel(), 0, 20);
    spin();
    const QString folder = settings_test::screenshotFolder();
    ASSERT_TRUE(window->grab().save(folder + "/action-sequences.png"));
    QFile::remove(dir.path());
}

}  // namespace
