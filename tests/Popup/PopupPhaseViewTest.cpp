// Inputs, offers, running and result views and the dictation views, offscreen.
#include "Popup/ColorSwatch.h"
#include "Popup/DictatingView.h"
#include "Popup/DictationSaveView.h"
#include "Popup/EngineBadge.h"
#include "Popup/FolderInputView.h"
#include "Popup/LineClampLabel.h"
#include "Popup/PopupRowView.h"
#include "Widgets/WidgetStyle.h"
#include "Popup/PopupTextField.h"
#include "Popup/PopupView.h"
#include "Popup/PromptInputView.h"
#include "Popup/RecordingDot.h"
#include "Popup/ResultCardView.h"
#include "Popup/RunningView.h"

#include "support/ManualClock.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace {

class PopupPhaseViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        WidgetStyle::ensureApplicationFont();
        options.clock = &clock;
        options.animated = false;
    }
    void settle() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ManualClock clock;
    PopupViewOptions options;
    PopupModel model;
};

TEST_F(PopupPhaseViewTest, InputsDisableTheirButtonWhileBlankButReturnStillSubmits) {
    QStringList calls;
    QObject::connect(&model, &PopupModel::saveToFolderRequested, [&](const QString& t) { calls << "save[" + t + "]"; });
    QObject::connect(&model, &PopupModel::promptRunRequested, [&](const QString& t) { calls << "run[" + t + "]"; });
    model.setPhase(PopupPhase::FolderInput{});
    PopupView view(model, options);
    view.show();
    auto* folder = view.findChild<FolderInputView*>();
    ASSERT_TRUE(folder);
    EXPECT_FALSE(folder->saveButton()->isEnabled());
    model.setFolderQuery(QStringLiteral(" \t"));
    EXPECT_EQ(folder->field()->text(), QStringLiteral(" \t"));
    EXPECT_FALSE(folder->saveButton()->isEnabled());
    QTest::keyClick(folder->field(), Qt::Key_Return);
    QTest::keyClicks(folder->field(), "Desktop");
    EXPECT_TRUE(folder->saveButton()->isEnabled());
    QTest::mouseClick(folder->saveButton(), Qt::LeftButton);
    EXPECT_EQ(calls, QStringList({"save[ \t]", "save[ \tDesktop]"}));
    EXPECT_EQ(folder->errorLabel(), nullptr) << "no error line without an error";

    model.setPhase(PopupPhase::PromptInput{});
    settle();
    auto* prompt = view.findChild<PromptInputView*>();
    ASSERT_TRUE(prompt);
    EXPECT_FALSE(prompt->runButton()->isEnabled());
    QTest::keyClick(prompt->field(), Qt::Key_Return);
    model.setPromptQuery(QStringLiteral("Shorter"));
    EXPECT_EQ(prompt->field()->text(), QStringLiteral("Shorter"));
    EXPECT_TRUE(prompt->runButton()->isEnabled());
    QTest::mouseClick(prompt->runButton(), Qt::LeftButton);
    EXPECT_EQ(calls.mid(2), QStringList({"run[]", "run[Shorter]"}));
}

TEST_F(PopupPhaseViewTest, EscapeCancelsOnceAndTheFieldTakesFocusAfterItsDelay) {
    int cancels = 0;
    QObject::connect(&model, &PopupModel::dismissRequested, [&] { ++cancels; });
    model.setPhase(PopupPhase::PromptInput{});
    PopupView view(model, options);
    view.show();
    auto* field = view.findChild<PromptInputView*>()->field();
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    QTest::keyClick(field, Qt::Key_Period, Qt::ControlModifier);
    EXPECT_EQ(cancels, 2);
    EXPECT_EQ(clock.pendingTimers(), 1);
    clock.advance(PopupTextField::kFocusDelay);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(PopupPhaseViewTest, FolderErrorIsCutToThreeLines) {
    model.setPhase(PopupPhase::FolderInput{QString(40, QLatin1Char('x')).append(" ").repeated(8)});
    PopupView view(model, options);
    view.show();
    settle();
    auto* error = view.findChild<FolderInputView*>()->errorLabel();
    ASSERT_TRUE(error);
    const QStringList lines = error->visibleLines(error->width());
    EXPECT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026)));
    model.setPhase(PopupPhase::FolderInput{});
    settle();
    EXPECT_EQ(view.findChild<FolderInputView*>()->errorLabel(), nullptr);
}

TEST_F(PopupPhaseViewTest, OffersAndLanguageChoiceCallBack) {
    QStringList calls;
    QObject::connect(&model, &PopupModel::installActionRequested, [&] { calls << "install"; });
    QObject::connect(&model, &PopupModel::languageRequested, [&](const QString& l) { calls << l; });
    model.setPhase(PopupPhase::ActionInstallOffer{"Say \"hi\""});
    PopupView view(model, options);
    view.show();
    auto rows = view.findChildren<PopupRowView*>();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->spec().title, QStringLiteral("Review & Install “Say \"hi\"”"));
    QTest::mouseClick(rows[0], Qt::LeftButton);

    model.setPhase(PopupPhase::LanguageChoice{{"German", "French"}});
    settle();
    QTest::mouseClick(view.findChild<PopupRowView*>("French"), Qt::LeftButton);
    model.setPhase(PopupPhase::LanguageChoice{});
    settle();
    EXPECT_TRUE(view.findChildren<PopupRowView*>().isEmpty()) << "an empty choice shows only the heading";
    EXPECT_EQ(calls, QStringList({"install", "French"}));
}

TEST_F(PopupPhaseViewTest, ExpandedHeightTable) {
    struct Case { QString text; double width; double height; };
    const QList<Case> cases = {
        {QString(36, 'a'), 280, 28}, {QString(37, 'a'), 280, 44}, {QString(100, 'a'), 280, 60},
        {QString(), 280, 28}, {QString("a\n").repeated(13) + "a", 280, 236}, {QString("a\n").repeated(14) + "a", 280, 240},
        {QString(109, 'a'), 800, 28}, {QString(110, 'a'), 800, 44}, {QString(20, 'a'), 100, 28}, {QString(21, 'a'), 100, 44},
        // Characters are user-perceived: one flag is one character.
        {QString::fromUtf8("🇩🇪").repeated(36), 280, 28},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ResultCardView::expandedHeight(c.text, c.width), c.height)
            << c.text.size() << " chars at " << c.width;
    for (auto [rows, h] : std::vector<std::pair<int, double>>{{1, 38}, {3, 78}, {11, 238}, {12, 240}, {40, 240}})
        EXPECT_DOUBLE_EQ(ResultCardView::gridHeight(rows), h);
}

TEST_F(PopupPhaseViewTest, FoldingATableWidensAndNarrowsThePopup) {
    QList<bool> reported;
    QObject::connect(&model, &PopupModel::resultExpansionToggled, [&](bool e) { reported << e; });
    const QString narrow = "a,b\n1,2\n3,4";
    ASSERT_TRUE(model.table(narrow).rows);
    ResultCardView::toggleResultExpansion(model, narrow);
    EXPECT_TRUE(model.resultExpanded());
    EXPECT_EQ(model.popupWidth(), std::min(std::max(TabularResult::estimatedWidth(*model.table(narrow).rows), 280.0), 800.0));
    ResultCardView::toggleResultExpansion(model, std::nullopt);
    EXPECT_EQ(model.popupWidth(), 280);

    QStringList wide;
    for (int i = 0; i < 12; ++i) wide << QStringLiteral("a rather long column heading number %1").arg(i);
    const QString wideTable = wide.join(',') + "\n" + wide.join(',') + "\n" + wide.join(',');
    ASSERT_TRUE(model.table(wideTable).rows);
    ResultCardView::toggleResultExpansion(model, wideTable);
    EXPECT_EQ(model.popupWidth(), 800);
    ResultCardView::toggleResultExpansion(model, std::nullopt);
    ResultCardView::toggleResultExpansion(model, QStringLiteral("just some text"));
    EXPECT_EQ(model.popupWidth(), 280) << "plain text does not widen";
    model.setPopupWidth(500);  // a hand resize
    ResultCardView::toggleResultExpansion(model, std::nullopt);
    EXPECT_EQ(model.popupWidth(), 280);
    EXPECT_EQ(reported, QList<bool>({true, false, true, false, true, false}));
}

TEST_F(PopupPhaseViewTest, RunningShowsBadgeOnlyWithAnEngineAndCutsThePartialAtSixLines) {
    int cancels = 0;
    QObject::connect(&model, &PopupModel::dismissRequested, [&] { ++cancels; });
    model.setPhase(PopupPhase::Running{"Fix", "", ""});
    PopupView view(model, options);
    view.show();
    settle();
    auto* running = view.findChild<RunningView*>();
    EXPECT_FALSE(running->badge()->isVisibleTo(&view));
    EXPECT_FALSE(running->partialLabel()->isVisibleTo(&view));

    QStringList lines;
    for (int i = 1; i <= 9; ++i) lines << QStringLiteral("line %1").arg(i);
    model.setPhase(PopupPhase::Running{"Fix", "Ollama", lines.join('\n')});
    settle();
    EXPECT_EQ(view.findChild<RunningView*>(), running) << "updated in place";
    EXPECT_TRUE(running->badge()->isVisibleTo(&view));
    const QStringList shown = running->partialLabel()->visibleLines(running->partialLabel()->width());
    ASSERT_EQ(shown.size(), 6);
    EXPECT_EQ(shown.first(), QStringLiteral("line 1"));
    EXPECT_TRUE(shown.last().startsWith(QStringLiteral("line 6")) && shown.last().endsWith(QChar(0x2026)));

    // Wrapped lines count too.
    model.setPhase(PopupPhase::Running{"Fix", "Ollama", QStringLiteral("word ").repeated(200)});
    settle();
    EXPECT_EQ(running->partialLabel()->visibleLines(running->partialLabel()->width()).size(), 6);
    QTest::mouseClick(view.findChild<QToolButton*>("cancel"), Qt::LeftButton);
    EXPECT_EQ(cancels, 1);
}

TEST_F(PopupPhaseViewTest, ResultRowsByKindOfResult) {
    auto titles = [](PopupView& v) {
        QStringList t;
        for (PopupRowView* r : v.findChildren<PopupRowView*>()) t << r->spec().title;
        return t;
    };
    PopupPhase::Done done;
    done.engine = "";
    PopupModel m;
    m.setPhase(done);
    PopupView view(m, options);
    view.show();
    settle();
    EXPECT_TRUE(titles(view).isEmpty());
    EXPECT_EQ(view.findChild<EngineBadge*>()->text(), QString()) << "an empty capsule";
    EXPECT_EQ(view.findChild<LineClampLabel*>("result-label")->text(), QStringLiteral("Copied"));

    std::optional<QUrl> opened;
    int cancels = 0;
    options.openURL = [&](const QUrl& u) { opened = u; };
    QObject::connect(&m, &PopupModel::dismissRequested, [&] { ++cancels; });
    std::optional<QString> restored;
    QObject::connect(&m, &PopupModel::restoreOriginalRequested, [&](const QString& t) { restored = t; });
    done.resultURL = QUrl("https://example.org");
    done.resultText = "text";
    done.chainSource = ImageSource::ocr;
    done.restoreText = "";
    done.deliveredTo = "Notes";
    PopupView full(m, options);
    m.setPhase(done);
    full.show();
    settle();
    EXPECT_EQ(titles(full), QStringList({"Open in Browser", "Run an action on this…", "Restore Original Copy"}));
    EXPECT_EQ(full.findChild<LineClampLabel*>("result-label")->text(), QStringLiteral("Copied → Notes"));
    QTest::mouseClick(full.findChildren<PopupRowView*>()[0], Qt::LeftButton);
    EXPECT_EQ(opened, QUrl("https://example.org"));
    EXPECT_EQ(cancels, 1);
    QTest::mouseClick(full.findChildren<PopupRowView*>()[2], Qt::LeftButton);
    EXPECT_EQ(restored, QString()) << "an empty restore text still counts";

    done.resultText.reset();
    done.label = "Saved";
    m.setPhase(done);
    settle();
    EXPECT_EQ(titles(full), QStringList({"Open in Browser", "Restore Original Copy"}));
    EXPECT_EQ(full.findChild<LineClampLabel*>("result-label")->text(), QStringLiteral("Saved"));

    m.setPhase(PopupPhase::Unchanged{"Ollama"});
    settle();
    EXPECT_TRUE(titles(full).isEmpty());
    EXPECT_EQ(full.findChild<LineClampLabel*>("result-label")->text(), QStringLiteral("No changes needed"));
}

TEST_F(PopupPhaseViewTest, ColourStripAndTableLayouts) {
    QList<ColorAnalyzer::DominantColor> colors = {{255, 0, 0, 0.5}, {0, 0, 255, 0.3}, {10, 200, 10, 0.2}};
    PopupPhase::Done done;
    done.resultColors = colors;
    done.resultText = "ignored while colours show";
    model.setPhase(done);
    PopupView view(model, options);
    view.show();
    settle();
    EXPECT_EQ(view.findChild<QLabel*>("color-count")->text(), QStringLiteral("3 colors"));
    EXPECT_EQ(view.findChild<QWidget*>("result-preview"), nullptr);
    EXPECT_EQ(view.findChildren<ColorSwatch*>().size(), 3);
    EXPECT_EQ(view.findChild<ColorSwatch*>("#0000FF")->color(), QColor(0, 0, 255));
    EXPECT_EQ(view.findChild<ColorSwatch*>("#0000FF")->width(), 11);

    QTest::mouseClick(view.findChild<QWidget*>("swatch-strip"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(model.resultExpanded());
    EXPECT_EQ(model.popupWidth(), 280);
    QWidget* table = view.findChild<QWidget*>("color-table");
    ASSERT_TRUE(table);
    const QList<ColorSwatch*> swatches = table->findChildren<ColorSwatch*>();
    ASSERT_EQ(swatches.size(), 3);
    EXPECT_EQ(swatches[0]->width(), 14);
    // One row per colour, in order, with hex, rgb and share.
    QLabel* hex = table->findChild<QLabel*>("#FF0000");
    ASSERT_TRUE(hex);
    EXPECT_TRUE(hex->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_LT(table->findChild<QLabel*>("#FF0000")->y(), table->findChild<QLabel*>("#0000FF")->y());
    QToolButton* fold = view.findChild<QToolButton*>("fold");
    ASSERT_TRUE(fold) << "colours with a text fold from the header";
    QTest::mouseClick(fold, Qt::LeftButton);
    settle();
    EXPECT_FALSE(model.resultExpanded());

    done.resultColors = QList<ColorAnalyzer::DominantColor>{colors[0]};
    done.resultText.reset();
    model.setPhase(done);
    settle();
    EXPECT_EQ(view.findChild<QLabel*>("color-count")->text(), QStringLiteral("1 color"));
    done.resultColors = QList<ColorAnalyzer::DominantColor>{};
    done.resultText = "shown instead";
    model.setPhase(done);
    settle();
    EXPECT_TRUE(view.findChild<QWidget*>("result-preview")) << "no colours: the text preview shows";
}

TEST_F(PopupPhaseViewTest, UnfoldedTextAndGridLayouts) {
    PopupPhase::Done done;
    done.resultText = "Name,Qty\nApples,12\nPears,4";
    model.setPhase(done);
    PopupView view(model, options);
    view.show();
    settle();
    QTest::mouseClick(view.findChild<QWidget*>("result-preview"), Qt::LeftButton);
    settle();
    auto* card = view.findChild<ResultCardView*>();
    ASSERT_TRUE(card->expandedArea());
    EXPECT_EQ(card->expandedArea()->height(), 78);
    QWidget* grid = card->expandedArea()->widget();
    ASSERT_EQ(grid->objectName(), QStringLiteral("result-grid"));
    QList<QLabel*> cells = grid->findChildren<QLabel*>();
    ASSERT_EQ(cells.size(), 6);
    EXPECT_EQ(cells[0]->font().weight(), QFont::DemiBold);
    EXPECT_EQ(cells[2]->font().weight(), QFont::Normal);
    EXPECT_TRUE(cells[1]->alignment() & Qt::AlignRight) << "numeric header aligns trailing";
    EXPECT_TRUE(cells[0]->alignment() & Qt::AlignLeft);
    EXPECT_TRUE(grid->findChild<QWidget*>("divider")) << "three rows: a divider under the header";

    done.resultText = "Line one\nLine two";
    done.chainSource = ImageSource::stats;
    model.setPhase(done);
    settle();
    card = view.findChild<ResultCardView*>();
    ASSERT_TRUE(card->expandedArea());
    EXPECT_EQ(card->expandedArea()->height(), 44);
    auto* text = card->expandedArea()->findChild<QLabel*>("result-text");
    EXPECT_EQ(text->text(), QStringLiteral("Line one\nLine two"));
    EXPECT_TRUE(QFontInfo(text->font()).fixedPitch()) << "statistics unfold monospaced";
    model.setPopupWidth(140);
    EXPECT_EQ(card->expandedArea()->height(), 44);
}

TEST_F(PopupPhaseViewTest, TheRecordingDotEasesOutAndBackEachOverHalfTheCycle) {
    RecordingDot dot;
    QVariantAnimation* pulse = dot.pulse();
    ASSERT_TRUE(pulse);
    EXPECT_EQ(pulse->loopCount(), -1) << "for as long as it is shown";
    // 0.9 s down to 0.35 and 0.9 s back, each way slow at both ends and fastest in the middle.
    struct Case {
        int ms;
        double opacity;
    };
    const Case cases[] = {
        {0, 1.0},      {90, 0.9841},  {225, 0.9048}, {450, 0.675},  {675, 0.4452}, {810, 0.3659},
        {900, 0.35},   {990, 0.3659}, {1125, 0.4452}, {1350, 0.675}, {1575, 0.9048}, {1710, 0.9841},
    };
    for (const Case& c : cases) {
        pulse->setCurrentTime(c.ms);
        EXPECT_NEAR(dot.opacity(), c.opacity, 0.002) << c.ms << " ms";
    }
    // At the turn the fade has all but stopped.
    pulse->setCurrentTime(880);
    const double before = dot.opacity();
    pulse->setCurrentTime(900);
    EXPECT_LT(before - dot.opacity(), 0.002);
}

TEST_F(PopupPhaseViewTest, DictationLiveTextCutAndWordCount) {
    EXPECT_EQ(DictatingView::shownPartial(QString(280, 'a')), QString(280, 'a'));
    EXPECT_EQ(DictatingView::shownPartial(QString("b") + QString(280, 'a')), QStringLiteral("…") + QString(280, 'a'));
    struct Case { QString text; QString label; };
    for (const Case& c : QList<Case>{{"one  two\nthree", "3 words"}, {"", "0 words"}, {"single", "1 word"},
                                     {"  \n\t ", "0 words"}})
        EXPECT_EQ(DictationSaveView::wordCountText(DictationSaveView::wordCount(c.text)), c.label) << c.text.toStdString();

    int stops = 0;
    QObject::connect(&model, &PopupModel::dictationStopRequested, [&] { ++stops; });
    model.setPhase(PopupPhase::Dictating{std::nullopt, std::nullopt, ""});
    PopupView view(model, options);
    view.show();
    settle();
    auto* d = view.findChild<DictatingView*>();
    EXPECT_FALSE(d->partialLabel()->isVisibleTo(&view)) << "no text line while nothing is heard";
    EXPECT_FALSE(d->noteLabel()->isVisibleTo(&view));
    EXPECT_TRUE(dynamic_cast<RecordingDot*>(d->indicator()));
    EXPECT_TRUE(static_cast<RecordingDot*>(d->indicator())->isPulsing());
    EXPECT_EQ(d->statusLabel()->text(), QStringLiteral("Listening…"));

    model.setPhase(PopupPhase::Dictating{QString("Preparing…"), QString("A long note ").repeated(20), "hello"});
    settle();
    EXPECT_EQ(view.findChild<DictatingView*>(), d);
    EXPECT_FALSE(dynamic_cast<RecordingDot*>(d->indicator())) << "a label replaces the dot";
    EXPECT_EQ(d->statusLabel()->text(), QStringLiteral("Preparing…"));
    EXPECT_EQ(d->noteLabel()->toolTip(), QString("A long note ").repeated(20));
    EXPECT_LE(d->noteLabel()->height(), QFontMetrics(WidgetStyle::caption()).height() + 1) << "one line";
    EXPECT_EQ(d->partialLabel()->text(), QStringLiteral("hello"));
    QTest::mouseClick(d->stopButton(), Qt::LeftButton);
    EXPECT_EQ(stops, 1);

    std::optional<PopupModel::DictationSaveChoice> choice;
    QObject::connect(&model, &PopupModel::dictationSaveRequested,
                     [&](PopupModel::DictationSaveChoice c, const DictationTranscript& t) {
                         if (t.text == "a b") choice = c;
                     });
    DictationTranscript t;
    t.text = "a b";
    model.setPhase(PopupPhase::DictationSave{t, std::nullopt});
    settle();
    const QList<PopupRowView*> rows = view.findChildren<PopupRowView*>();
    QStringList titles;
    for (PopupRowView* r : rows) titles << r->spec().title;
    EXPECT_EQ(titles, QStringList({"Copy", "Save as Clip", "Send to Notes (macOS only)", "Save as File…"}));
    QTest::mouseClick(rows[3], Qt::LeftButton);
    EXPECT_EQ(choice, PopupModel::DictationSaveChoice::file);
    EXPECT_EQ(view.findChild<QLabel*>("save-note"), nullptr);
}

}  // namespace
