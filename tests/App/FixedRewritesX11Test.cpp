// End to end on the test display: the two rewrites that need no language model, run from the
// popup of the real program while the only configured engine does not answer at all.
#include "App/ActionRoadFixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

using e2e::QuilloryProcess;
using testing_support::spinUntil;

namespace {

class FixedRewritesX11 : public e2e::ActionRoad {};

TEST_F(FixedRewritesX11, PlainTextDropsTheHtmlFlavourWithoutAnEngine) {
    QuilloryProcess app(root.path(), settingsWithoutEngine());
    ASSERT_NO_FATAL_FAILURE(startAndSettle(app));

    // A rich copy as a browser makes it: HTML and its plain text, served by this process.
    auto* mime = new QMimeData;
    mime->setHtml(QStringLiteral("<p><b>bold</b> words</p>"));
    mime->setText(QStringLiteral("bold words"));
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
    ASSERT_TRUE(spinUntil([] { return clipboardTargets().contains(QLatin1String("text/html")); }, 5000));

    ASSERT_TRUE(waitForPopup(app)) << "no popup";
    EXPECT_EQ(activeWindow(), editor.winId()) << "the popup took the focus";
    pickRowAfterBuiltIns();  // Plain Text: a rich copy without a link has no Clean Link row

    ASSERT_TRUE(spinUntil([] { return clipboardTargets().contains(QLatin1String(kMarker)); }, 15000))
        << "targets: " << clipboardTargets().toStdString() << "\nlog:\n" << app.log().toStdString();
    EXPECT_FALSE(clipboardTargets().contains(QLatin1String("text/html"))) << clipboardTargets().toStdString();
    EXPECT_EQ(clipboardText(), QStringLiteral("bold words"));
    EXPECT_TRUE(editor.toPlainText().isEmpty()) << "the keys reached the editor: " << editor.toPlainText().toStdString();
    ASSERT_TRUE(app.terminate());
}

TEST_F(FixedRewritesX11, CleanLinkRemovesTrackingWithoutAnEngine) {
    QuilloryProcess app(root.path(), settingsWithoutEngine());
    ASSERT_NO_FATAL_FAILURE(startAndSettle(app));

    copyWithXclip("https://example.com/page?utm_source=x&id=7");
    ASSERT_TRUE(waitForPopup(app)) << "no popup";
    EXPECT_EQ(activeWindow(), editor.winId()) << "the popup took the focus";
    pickRowAfterBuiltIns();  // Clean Link: a plain copy has no Plain Text row

    const QString cleaned = QStringLiteral("https://example.com/page?id=7");
    ASSERT_TRUE(spinUntil([&] { return clipboardText() == cleaned; }, 15000))
        << "clipboard holds: " << clipboardText().toStdString() << "\nlog:\n" << app.log().toStdString();
    EXPECT_TRUE(clipboardTargets().contains(QLatin1String(kMarker))) << clipboardTargets().toStdString();
    EXPECT_TRUE(editor.toPlainText().isEmpty()) << "the keys reached the editor: " << editor.toPlainText().toStdString();

    ASSERT_TRUE(app.terminate());
    EXPECT_TRUE(historyTexts(app).contains({cleaned, QStringLiteral("Clean Link")}))
        << "history has no result from the action";
}

}  // namespace
