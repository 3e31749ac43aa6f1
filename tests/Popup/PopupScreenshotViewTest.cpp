// Writes a PNG of the popup in every phase to <build>/popup-screenshots/, for review by eye,
// and checks that each one is the popup's width and that nothing inside is cut off.
#include "Popup/PopupBlockView.h"
#include "Widgets/WidgetStyle.h"
#include "Popup/PopupView.h"

#include "support/ManualClock.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include <gtest/gtest.h>

#ifndef QUILLORY_BUILD_DIR
#define QUILLORY_BUILD_DIR ""
#endif

namespace {

QString screenshotFolder() {
    // The test program lives in <build>/tests/.
    QDir dir(QCoreApplication::applicationDirPath());
    dir.cdUp();
    dir.mkpath(QStringLiteral("popup-screenshots"));
    return dir.filePath(QStringLiteral("popup-screenshots"));
}

TextAction action(const QString& id, const QString& title, const QString& icon) {
    TextAction a;
    a.id = id;
    a.title = title;
    a.systemImage = icon;
    return a;
}

class PopupScreenshotViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        WidgetStyle::ensureApplicationFont();
        options.clock = &clock;
        options.animated = false;
        options.promptKeyLabel = QStringLiteral("Ctrl+P");
        options.guide = [](const QString& id) -> std::optional<PopupRowGuide> {
            if (id == "fix") return PopupRowGuide{"spelling and grammar", "Corrects spelling and grammar."};
            if (id == "organize") return PopupRowGuide{"tidy structure", "Orders the text into a clear structure."};
            return std::nullopt;
        };
    }

    // Renders the view on a plain backdrop, writes it and answers the picture.
    QImage shoot(PopupModel& model, const QString& name) {
        PopupView view(model, options);
        view.show();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QSize size = view.contentSize();
        view.resize(size);
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(size.width(), qRound(model.popupWidth())) << name.toStdString();

        // Nothing inside may reach past the frame's padding.
        const QRect inner = view.rect().adjusted(PopupView::kPadding - 1, PopupView::kPadding - 1,
                                                 -PopupView::kPadding + 1, -PopupView::kPadding + 1);
        for (QWidget* w : view.findChildren<QWidget*>()) {
            if (!w->isVisibleTo(&view) || w->parentWidget() != view.content()) continue;
            const QRect r(w->mapTo(&view, QPoint(0, 0)), w->size());
            EXPECT_TRUE(inner.contains(r)) << name.toStdString() << ": " << w->objectName().toStdString()
                                           << " is cut off";
        }

        const int margin = 16;
        QImage image(size + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(120, 130, 145));
        QPainter p(&image);
        view.render(&p, QPoint(margin, margin), QRegion(), QWidget::DrawChildren);
        p.end();
        const QString path = QDir(screenshotFolder()).filePath(name + QStringLiteral(".png"));
        EXPECT_TRUE(image.save(path)) << path.toStdString();
        return image;
    }

    ManualClock clock;
    PopupViewOptions options;
};

TEST_F(PopupScreenshotViewTest, EveryPhase) {
    {
        PopupModel model;
        QList<TextAction> actions = model.actions();
        actions << action("custom-1", "Summarise for Slack", "list.bullet") << action("custom-2", "Make it friendlier", "sparkles");
        model.setActions(actions);
        PopupModel::SequenceItem seq;
        seq.sequence.id = QUuid::createUuid();
        seq.sequence.name = "Fix, then translate";
        model.setSequences({seq});
        model.setHistoryItemID(QUuid::createUuid());
        model.setArmedActionID(QStringLiteral("fix"));
        model.setSelectedRowID(QStringLiteral("organize"));
        shoot(model, "actions");
        model.setExpandedActionID(QStringLiteral("translate"));
        model.setSelectedRowID(QStringLiteral("translate::German"));
        shoot(model, "actions-expanded");
    }
    {
        PopupModel model;
        model.setPhase(PopupPhase::Running{"Fix", "Ollama",
            "Thank you for your message. I have looked at the figures you sent on Monday and they add up, "
            "apart from the travel costs, which are counted twice in the second table. Could you send the "
            "corrected sheet before Friday so that we can close the quarter? Many thanks again, and see you "
            "at the meeting next week."});
        shoot(model, "running");
    }
    {
        PopupModel model;
        model.setPhase(PopupPhase::Done{"Ollama", true, std::nullopt, std::nullopt,
                                        QString("Thank you for your message.\nThe figures add up."), std::nullopt,
                                        std::nullopt, std::nullopt, QString("thank u for ur msg")});
        shoot(model, "done-text");
        model.setResultExpanded(true);
        shoot(model, "done-text-expanded");
    }
    {
        PopupModel model;
        const QString table = "Name,Qty,Price\nApples,12,3.50\nPears,4,1.25\nCherries,200,12.00";
        model.setPhase(PopupPhase::Done{"Local Model", false, std::nullopt, std::nullopt, table, std::nullopt,
                                        std::nullopt, std::nullopt, std::nullopt});
        shoot(model, "done-table");
        model.setResultExpanded(true);
        model.setPopupWidth(std::min(std::max(TabularResult::estimatedWidth(*model.table(table).rows), 280.0), 800.0));
        shoot(model, "done-table-expanded");
    }
    {
        PopupModel model;
        QList<ColorAnalyzer::DominantColor> colors = {{32, 88, 160, 0.42}, {240, 236, 228, 0.31},
                                                      {200, 60, 40, 0.17}, {20, 20, 24, 0.10}};
        model.setPhase(PopupPhase::Done{"Quillory", false, std::nullopt, std::nullopt, QString("#2058A0 ..."), colors,
                                        ImageSource::colors, QString("Colors copied"), std::nullopt});
        shoot(model, "done-colors");
        model.setResultExpanded(true);
        shoot(model, "done-colors-expanded");
    }
    {
        PopupModel model;
        model.setPhase(PopupPhase::Unchanged{"Apple Intelligence"});
        shoot(model, "unchanged");
    }
    {
        PopupModel model;
        model.setPhase(PopupPhase::Failed{"Ollama: the server at 127.0.0.1:11434 did not answer. Start Ollama, "
                                          "or choose another engine in Settings."});
        shoot(model, "failed");
        model.setPhase(PopupPhase::TooLong{});
        shoot(model, "too-long");
    }
    {
        PopupModel model;
        model.setPhase(PopupPhase::Saved{"Pictures", "/home/user/Pictures/Screenshot.png"});
        shoot(model, "saved");
    }
    {
        PopupModel model;
        model.setPhase(PopupPhase::PromptInput{});
        shoot(model, "prompt-input");
        model.setPromptQuery("Make this sound more formal");
        shoot(model, "prompt-input-typed");
    }
    {
        PopupModel model;
        QImage thumb(120, 80, QImage::Format_RGB32);
        thumb.fill(QColor(70, 140, 200));
        model.imageThumbnail = thumb;
        model.setPhase(PopupPhase::FolderInput{QString("There is no folder named “Pics” in your home folder.")});
        model.setFolderQuery("Pics");
        shoot(model, "folder-input");
        model.lastSaveFolder = PopupModel::SaveFolder{"Pictures", "/home/user/Pictures"};
        model.setImageChainActions({action("custom-ocr", "Summarise the text", "doc.plaintext")});
        model.setPhase(PopupPhase::ImageActions{});
        shoot(model, "image-actions");
    }
    {
        PopupModel model;
        model.setPhase(PopupPhase::LanguageChoice{{"English", "German", "French", "Japanese"}});
        shoot(model, "language-choice");
        model.setPhase(PopupPhase::ActionInstallOffer{"Tweet \"short\" summary"});
        shoot(model, "install-offer");
    }
    {
        PopupModel model;
        model.setPhase(PopupPhase::Dictating{std::nullopt, QString("Segment sent to Notes"),
                                             "so the plan for tomorrow is to meet at nine and go over the draft"});
        shoot(model, "dictating");
        model.setPhase(PopupPhase::Dictating{QString("Downloading speech model… 40%"), std::nullopt, QString()});
        shoot(model, "dictating-label");
        DictationTranscript t;
        t.text = "So the plan for tomorrow is to meet at nine.\nThen we go over the draft together and send it out.";
        model.setPhase(PopupPhase::DictationSave{t, QString("The microphone stopped early; the end may be missing.")});
        shoot(model, "dictation-save");
    }
    EXPECT_TRUE(QDir(screenshotFolder()).exists(QStringLiteral("actions.png")));
}

}  // namespace
