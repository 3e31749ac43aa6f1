// The builder area of the Actions tab offscreen, driven through its buttons and fields with the
// build answered by hand; pictures of each state go to build/settings-screenshots/.
#include "Settings/BuilderFixture.h"

#include "Settings/ActionReviewView.h"
#include "Settings/CustomActionsSectionView.h"
#include "Settings/SettingsWindow.h"
#include "Settings/SettingsWindowController.h"
#include "Settings/WebhookSheet.h"
#include "Platform/LinuxWorkspace.h"
#include "support/NoDesktopHandlers.h"
#include "support/ScreenshotPath.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

using settings_test::BuilderFixture;
using BuildState = ActionDraft::BuildState;

namespace {

void spin() {
    for (int i = 0; i < 8; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

QString screenshotFolder() {
    const QString folder = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../settings-screenshots"));
    QDir().mkpath(folder);
    return QDir::cleanPath(folder);
}

QStringList texts(const QWidget* root) {
    QStringList list;
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root->window())) list << label->text();
    return list;
}

bool anyContains(const QStringList& list, const QString& part) {
    for (const QString& s : list)
        if (s.contains(part)) return true;
    return false;
}

class CustomActionsSectionViewTest : public ::testing::Test, protected BuilderFixture {
protected:
    void SetUp() override {
        window = std::make_unique<SettingsWindow>(*view, environment());
        view->setSelectedTab(SettingsModel::SettingsTab::actions);
        window->show();
        spin();
        section = window->pane(SettingsModel::SettingsTab::actions)->findChild<CustomActionsSectionView*>();
        ASSERT_TRUE(section);
        // Keep the builder in view when the form grows.
        scroll = qobject_cast<QScrollArea*>(window->pane(SettingsModel::SettingsTab::actions));
    }
    void TearDown() override { window.reset(); }

    QPushButton* pushButton(const QString& title) {
        for (QPushButton* b : section->findChildren<QPushButton*>())
            if (b->text() == title && b->isVisibleTo(window.get())) return b;
        ADD_FAILURE() << "no button " << title.toStdString();
        return nullptr;
    }
    void click(const QString& title) {
        if (QPushButton* b = pushButton(title)) QTest::mouseClick(b, Qt::LeftButton);
        spin();
    }
    void shoot(const QString& name) {
        if (scroll) scroll->ensureWidgetVisible(section, 0, 40);
        spin();
        ASSERT_TRUE(window->grab().save(screenshotFolder() + "/" + name + ".png"));
    }
    void typeForm(const QString& name, const QString& instructions) {
        click(QStringLiteral("New Action"));
        ASSERT_TRUE(section->nameField());
        QTest::keyClicks(section->nameField(), name);
        QTest::keyClicks(section->instructionsField(), instructions);
        spin();
    }

    std::unique_ptr<SettingsWindow> window;
    CustomActionsSectionView* section = nullptr;
    QScrollArea* scroll = nullptr;
};

TEST_F(CustomActionsSectionViewTest, NewActionThroughTheReviewIntoTheStore) {
    click(QStringLiteral("New Action"));
    EXPECT_TRUE(section->nameField()->hasFocus()) << "the name field takes the focus";
    click(QStringLiteral("Create…"));
    EXPECT_TRUE(texts(section).contains("Type a name and instructions first.")) << texts(section).join('|').toStdString();
    EXPECT_TRUE(section->nameField()->parentWidget()->property("missing").toBool());
    shoot(QStringLiteral("builder-missing-fields"));

    QTest::keyClicks(section->nameField(), QStringLiteral("Shout"));
    spin();
    EXPECT_TRUE(texts(section).contains("Type instructions for the action first."));
    EXPECT_FALSE(section->nameField()->parentWidget()->property("missing").toBool());
    EXPECT_EQ(section->nameField()->text(), "Shout") << "typing keeps the field";
    QTest::keyClicks(section->instructionsField(), QStringLiteral("Turn the text into capital letters"));
    click(QStringLiteral("Create…"));
    EXPECT_EQ(view->actionBuilder().draft().buildState, BuildState::working);
    EXPECT_TRUE(texts(section).contains("Analyzing “Shout”…"));
    shoot(QStringLiteral("builder-working"));

    suggestion.answer(0, std::nullopt);
    build.answer(0, CustomActionBuilder::Kind{CustomActionBuilder::Prompt{}});
    spin();
    EXPECT_TRUE(texts(section).contains("Runs as an AI prompt each time you use it."));
    shoot(QStringLiteral("review-prompt"));
    click(QStringLiteral("Save Action"));
    ASSERT_EQ(customActions.actions().size(), 1);
    EXPECT_EQ(customActions.actions().first().name, "Shout");
    EXPECT_EQ(customActions.actions().first().prompt, "Turn the text into capital letters");
    EXPECT_TRUE(pushButton(QStringLiteral("New Action"))) << "the builder collapsed again";
}

TEST_F(CustomActionsSectionViewTest, AScriptReviewShowsTheSourceAndItsSamples) {
    typeForm(QStringLiteral("Shout"), QStringLiteral("Upper-case it"));
    click(QStringLiteral("Create…"));
    const QString script = QStringLiteral("function transform(input) {\n  return input.toUpperCase();\n}");
    suggestion.answer(0, std::nullopt);
    build.answer(0, CustomActionBuilder::Kind{CustomActionBuilder::Script{script}});
    preview.answer(0, {{QStringLiteral("https://example.com/a?utm_source=x"), QStringLiteral("HTTPS://EXAMPLE.COM/A?UTM_SOURCE=X")},
                       {QStringLiteral("The quick brown fox."), QStringLiteral("THE QUICK BROWN FOX.")},
                       {QStringLiteral("1700000000"), QStringLiteral("1700000000")},
                       {QStringLiteral("ada@example.com"), QString()},
                       {QStringLiteral("1Z999AA10123456784"), QStringLiteral("error: the script took longer than one second")}});
    spin();
    const auto* source = section->findChild<QPlainTextEdit*>(QStringLiteral("scriptSource"));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->toPlainText(), script);
    EXPECT_TRUE(source->isReadOnly());
    EXPECT_TRUE(source->font().fixedPitch() || source->font().styleHint() == QFont::Monospace ||
                QFontInfo(source->font()).fixedPitch());
    const QStringList shown = texts(section);
    EXPECT_TRUE(shown.contains("Tried on sample text:"));
    EXPECT_TRUE(shown.contains("(empty — no result)"));
    EXPECT_TRUE(anyContains(shown, "error: the script")) << shown.join('|').toStdString();
    // A failed sample is red, the others in the text colour.
    for (const QLabel* label : section->findChildren<QLabel*>()) {
        if (label->text().startsWith("error: "))
            EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0xD7, 0x00, 0x15));
        if (label->text() == "THE QUICK BROWN FOX.")
            EXPECT_EQ(label->palette().color(QPalette::WindowText), section->palette().color(QPalette::WindowText));
    }
    EXPECT_TRUE(pushButton(QStringLiteral("Use AI Instead")));
    shoot(QStringLiteral("review-script"));
}

TEST_F(CustomActionsSectionViewTest, AnImportReviewWithAFailedCheckCannotBeSaved) {
    importReview(QStringLiteral("Shared Shout"), QStringLiteral("function transform(input) { return 'x'; }"));
    spin();
    EXPECT_FALSE(pushButton(QStringLiteral("Save Action"))->isEnabled()) << "pending";
    preview.answer(0, {{QStringLiteral("hello"), QStringLiteral("x")}});
    validate.answer(0, QStringLiteral("the function never uses `input`"));
    spin();
    EXPECT_FALSE(pushButton(QStringLiteral("Save Action"))->isEnabled());
    EXPECT_TRUE(anyContains(texts(section), "didn't pass Quillory's safety checks"));
    // Return does nothing either.
    pushButton(QStringLiteral("Cancel"))->setFocus();
    QTest::keyClick(pushButton(QStringLiteral("Cancel")), Qt::Key_Return);
    spin();
    EXPECT_TRUE(customActions.actions().isEmpty());
    shoot(QStringLiteral("review-import-failed-check"));
}

TEST_F(CustomActionsSectionViewTest, TheDestinationPickerAndTheWebhookSheet) {
    typeForm(QStringLiteral("Post"), QStringLiteral("Send it on"));
    click(QStringLiteral("Create…"));
    suggestion.answer(0, std::nullopt);
    build.answer(0, CustomActionBuilder::Kind{CustomActionBuilder::Prompt{}});
    spin();
    auto* review = section->findChild<ActionReviewView*>();
    ASSERT_TRUE(review);
    QComboBox* picker = review->destinationPicker();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->currentText(), "Clipboard only");

    picker->showPopup();
    spin();
    QImage shot = window->grab().toImage();
    {
        QWidget* popup = picker->view()->window();
        QPainter painter(&shot);
        painter.drawPixmap(popup->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0)), popup->grab());
    }
    ASSERT_TRUE(shot.save(screenshotFolder() + "/review-destination-picker.png"));
    picker->hidePopup();

    // Picking "POST to a webhook…" opens the sheet without waiting for it.
    const int hookRow = picker->findText(QStringLiteral("    POST to a webhook…"));
    ASSERT_GE(hookRow, 0);
    picker->setCurrentIndex(hookRow);
    Q_EMIT picker->activated(hookRow);
    spin();
    WebhookSheet* sheet = section->webhookSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->width(), 440);
    EXPECT_EQ(view->actionBuilder().draft().reviewDestination, "") << "the choice value does not stay";
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    QTest::keyClicks(sheet->addressField(), QStringLiteral("http://hooks.example/x"));
    spin();
    EXPECT_EQ(sheet->warning()->text(), "URL must start with https://");
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    ASSERT_TRUE(sheet->grab().save(screenshotFolder() + "/webhook-sheet.png"));

    sheet->addressField()->clear();
    QTest::keyClicks(sheet->addressField(), QStringLiteral(" https://discord.example/api/webhooks/1 "));
    sheet->bodyPicker()->setCurrentIndex(1);
    Q_EMIT sheet->bodyPicker()->activated(1);
    spin();
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    spin();
    EXPECT_EQ(view->actionBuilder().draft().reviewDestination, "webhook:discord:https://discord.example/api/webhooks/1");
    review = section->findChild<ActionReviewView*>();
    ASSERT_TRUE(review);
    EXPECT_EQ(review->destinationPicker()->currentText().trimmed(), "discord.example (Discord)");
}

// On a desktop where nothing opens web links, "Browse Gallery" says so under its row and gives
// the address, as this computer's desktop answers (xdg-open, not a double).
TEST(CustomActionsSectionNoBrowser, TheGalleryLinkNamesTheAddressWhenNoBrowserOpensIt) {
    NoDesktopHandlers nothingOpens;
    settings_test::SettingsFixture f;
    LinuxWorkspace desktop;
    SettingsModel::Environment env = f.environment();
    env.workspace = &desktop;
    SettingsModel view({}, env);
    SettingsWindow window(view, env);
    view.setSelectedTab(SettingsModel::SettingsTab::actions);
    window.show();
    spin();
    auto* gallery = window.pane(SettingsModel::SettingsTab::actions)->findChild<QPushButton*>(QStringLiteral("Browse Gallery"));
    ASSERT_TRUE(gallery);
    QTest::mouseClick(gallery, Qt::LeftButton);
    const QString sentence = QStringLiteral("No web browser is set up to open links: the gallery is at https://quillory.ai/gallery/");
    QLabel* said = nullptr;
    ASSERT_TRUE(testing_support::spinUntil([&] {
        for (QLabel* label : window.findChildren<QLabel*>())
            if (label->text() == sentence && label->isVisibleTo(&window)) said = label;
        return said != nullptr;
    }, 20000)) << "the section said nothing";
    if (auto* scroll = qobject_cast<QScrollArea*>(window.pane(SettingsModel::SettingsTab::actions)))
        scroll->ensureWidgetVisible(said, 0, 120);
    spin();
    EXPECT_TRUE(window.grab().save(testing_support::screenshotPath(QStringLiteral("opens"), QStringLiteral("gallery-without-a-browser"))));
}

}  // namespace
