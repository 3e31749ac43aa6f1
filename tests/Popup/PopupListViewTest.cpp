// The popup's frame, its action and image lists and their rows, offscreen.
#include "Popup/ActionListView.h"
#include "Popup/HintView.h"
#include "Popup/LineClampLabel.h"
#include "Widgets/DividerView.h"
#include "Popup/PopupRowView.h"
#include "Widgets/WidgetStyle.h"
#include "Popup/PopupView.h"
#include "Widgets/SymbolIcons.h"

#include "support/ManualClock.h"

#include <QLayout>
#include <QLocale>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TextAction action(const QString& id, const QString& title, std::optional<QStringList> languages = std::nullopt) {
    TextAction a;
    a.id = id;
    a.title = title;
    a.systemImage = QStringLiteral("sparkles");
    a.languages = std::move(languages);
    return a;
}

PopupModel::SequenceItem sequence(const QString& name, const QString& uuid) {
    PopupModel::SequenceItem item;
    item.sequence.id = QUuid(uuid);
    item.sequence.name = name;
    return item;
}

// The list's rows and dividers in layout order: row ids, titles for rows without one, "—".
void walk(QLayout* layout, QStringList& out) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QLayout* inner = item->layout()) { walk(inner, out); continue; }
        QWidget* w = item->widget();
        if (!w || w->isHidden()) continue;
        if (dynamic_cast<DividerView*>(w)) out << QStringLiteral("—");
        else if (auto* row = dynamic_cast<PopupRowView*>(w)) out << (row->objectName().isEmpty() ? row->spec().title : row->objectName());
    }
}

class PopupListViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        WidgetStyle::ensureApplicationFont();
        options.clock = &clock;
        options.animated = false;
        options.promptKeyLabel = QStringLiteral("Ctrl+P");
        model.setActions({action("translate", "Translate", QStringList{"English", "German"}), action("fix", "Fix")});
    }
    QStringList order(PopupView& view) {
        QStringList out;
        walk(view.content()->layout(), out);
        return out;
    }
    PopupRowView* row(PopupView& view, const QString& id) { return view.findChild<PopupRowView*>(id); }

    ManualClock clock;
    PopupViewOptions options;
    PopupModel model;
};

TEST_F(PopupListViewTest, RowOrderIdsAndDividers) {
    struct Case {
        const char* name;
        QList<TextAction> actions;
        QList<PopupModel::SequenceItem> sequences;
        std::optional<QUuid> history;
        QStringList expected;
    };
    const QString uuid = QStringLiteral("{3f2504e0-4f89-11d3-9a0c-0305e82c3301}");
    const QString seqID = QStringLiteral("sequence-3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    const QList<Case> cases = {
        {"built-ins only", {action("fix", "Fix"), action("organize", "Organize")}, {}, std::nullopt,
         {"fix", "organize", "—", "adhoc-prompt-row"}},
        {"custom after built-ins", {action("fix", "Fix"), action("custom-1", "Mine"), action("custom-2", "Also")}, {},
         std::nullopt, {"fix", "—", "custom-1", "custom-2", "—", "adhoc-prompt-row"}},
        {"custom only", {action("custom-1", "Mine")}, {}, std::nullopt, {"custom-1", "—", "adhoc-prompt-row"}},
        {"sequences and history", {action("fix", "Fix")}, {sequence("Tidy", uuid)}, QUuid::createUuid(),
         {"fix", "—", seqID, "—", "adhoc-prompt-row", "—", "remove-from-history"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PopupModel m;
        m.setActions(c.actions);
        m.setSequences(c.sequences);
        m.setHistoryItemID(c.history);
        PopupView view(m, options);
        EXPECT_EQ(order(view), c.expected);
    }
}

TEST_F(PopupListViewTest, PromptRowShowsTheKeyLabelAndRowsCallTheirCallbacks) {
    const QUuid history = QUuid::createUuid();
    model.setHistoryItemID(history);
    model.setSequences({sequence("Tidy", "{3f2504e0-4f89-11d3-9a0c-0305e82c3301}")});
    QStringList calls;
    const QMetaObject::Connection invoked =
        QObject::connect(&model, &PopupModel::invokeRequested, [&](const ActionInvocation& inv) {
            calls << inv.action.id + "/" + inv.language.value_or("-") + (inv.autoTriggered ? "/auto" : "");
        });
    QObject::connect(&model, &PopupModel::sequenceInvokeRequested,
                     [&](const PopupModel::SequenceItem& item) { calls << item.sequence.name; });
    QObject::connect(&model, &PopupModel::promptInputRequested, [&] { calls << "prompt"; });
    QObject::connect(&model, &PopupModel::removeFromHistoryRequested,
                     [&](const QUuid& id) { calls << (id == history ? "remove" : "wrong id"); });
    PopupView view(model, options);
    EXPECT_EQ(row(view, "adhoc-prompt-row")->spec().trailingBadge, QStringLiteral("Ctrl+P"));
    {
        // Where the key does not work (no key tap), the row does not name it.
        PopupViewOptions keyless = options;
        keyless.promptKeyWorks = [] { return false; };
        PopupView without(model, keyless);
        EXPECT_FALSE(row(without, "adhoc-prompt-row")->spec().trailingBadge);
    }
    EXPECT_EQ(row(view, "adhoc-prompt-row")->spec().title, QStringLiteral("Prompt…"));

    QTest::mouseClick(row(view, "fix"), Qt::LeftButton);
    QTest::mouseClick(row(view, "sequence-3F2504E0-4F89-11D3-9A0C-0305E82C3301"), Qt::LeftButton);
    QTest::mouseClick(row(view, "adhoc-prompt-row"), Qt::LeftButton);
    QTest::mouseClick(row(view, "remove-from-history"), Qt::LeftButton);
    EXPECT_EQ(calls, QStringList({"fix/-", "Tidy", "prompt", "remove"}));
    EXPECT_FALSE(model.selectedRowID()) << "a click does not move the keyboard selection";

    // With nobody listening the rows are inert.
    QObject::disconnect(invoked);
    QTest::mouseClick(row(view, "fix"), Qt::LeftButton);
    EXPECT_EQ(calls.size(), 4);
}

// A store of thousands of custom actions (an older file) lists no more rows than a screen
// shows, and a name megabytes long is cut: showing the popup costs the same as with a few.
TEST_F(PopupListViewTest, ThousandsOfActionsBuildOnlyTheRowsAScreenShows) {
    QList<TextAction> many{action("fix", "Fix")};
    many.append(action("custom-huge", QString(2000000, QLatin1Char('W'))));
    for (int i = 0; i < 2000; ++i) many.append(action(QStringLiteral("custom-%1").arg(i), QStringLiteral("Older action %1").arg(i)));
    model.setActions(many);
    EXPECT_EQ(model.actions().size(), PopupModel::kMostActions);
    EXPECT_EQ(model.actions().first().id, QStringLiteral("fix"));
    PopupView view(model, options);
    const QList<PopupRowView*> rows = view.findChildren<PopupRowView*>();
    EXPECT_LE(rows.size(), PopupModel::kMostActions + 1);  // and the prompt row
    ASSERT_TRUE(row(view, "custom-huge"));
    EXPECT_EQ(row(view, "custom-huge")->spec().title, QString(PopupRowView::kLongestTitle, QLatin1Char('W')) + QStringLiteral("…"));
    EXPECT_FALSE(row(view, "custom-1999"));
}

TEST_F(PopupListViewTest, ExpandableHeaderTogglesAndLanguageRowsInvoke) {
    model.setActions({action("translate", "Translate", QStringList{"English", "German"}),
                      action("other", "Other", QStringList{"French"}), action("empty", "Empty", QStringList{})});
    std::optional<QString> language;
    QObject::connect(&model, &PopupModel::invokeRequested,
                     [&](const ActionInvocation& inv) { language = inv.language; });
    PopupView view(model, options);
    EXPECT_EQ(row(view, "translate")->spec().chevron, QStringLiteral("chevron.right"));
    EXPECT_EQ(row(view, "translate::English"), nullptr);

    QTest::mouseClick(row(view, "translate"), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(model.expandedActionID(), QStringLiteral("translate"));
    EXPECT_FALSE(language) << "the header only expands";
    EXPECT_EQ(order(view), QStringList({"translate", "translate::English", "translate::German", "other", "empty", "—",
                                        "adhoc-prompt-row"}));
    EXPECT_EQ(row(view, "translate")->spec().chevron, QStringLiteral("chevron.down"));
    EXPECT_TRUE(row(view, "translate::German")->spec().indented);

    QTest::mouseClick(row(view, "translate::German"), Qt::LeftButton);
    EXPECT_EQ(language, QStringLiteral("German"));

    QTest::mouseClick(row(view, "other"), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(model.expandedActionID(), QStringLiteral("other"));
    EXPECT_EQ(row(view, "translate::English"), nullptr);
    QTest::mouseClick(row(view, "other"), Qt::LeftButton);
    EXPECT_FALSE(model.expandedActionID());

    model.setExpandedActionID(QStringLiteral("empty"));
    EXPECT_EQ(order(view), QStringList({"translate", "other", "empty", "—", "adhoc-prompt-row"}));
}

TEST_F(PopupListViewTest, AutoBadgeFollowsTheArmedIdOnHeadersAndSequencesOnly) {
    model.setSequences({sequence("Tidy", "{3f2504e0-4f89-11d3-9a0c-0305e82c3301}")});
    model.setExpandedActionID(QStringLiteral("translate"));
    PopupView view(model, options);
    model.setArmedActionID(QStringLiteral("translate"));
    EXPECT_EQ(row(view, "translate")->spec().trailingBadge, QStringLiteral("Auto"));
    EXPECT_FALSE(row(view, "translate::English")->spec().trailingBadge);
    EXPECT_FALSE(row(view, "fix")->spec().trailingBadge);

    const QString seq = QStringLiteral("sequence-3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    model.setArmedActionID(seq);
    EXPECT_FALSE(row(view, "translate")->spec().trailingBadge);
    EXPECT_EQ(row(view, seq)->spec().trailingBadge, QStringLiteral("Auto"));
    model.setArmedActionID(std::nullopt);
    EXPECT_FALSE(row(view, seq)->spec().trailingBadge);
}

TEST_F(PopupListViewTest, SelectionHighlightsExactlyTheNamedRowAndWinsOverHover) {
    model.setExpandedActionID(QStringLiteral("translate"));
    PopupView view(model, options);
    model.setSelectedRowID(QStringLiteral("translate::German"));
    QStringList selected;
    for (PopupRowView* r : view.findChildren<PopupRowView*>())
        if (r->spec().selected) selected << r->objectName();
    EXPECT_EQ(selected, QStringList({"translate::German"}));

    PopupRowView* german = row(view, "translate::German");
    PopupRowView* fix = row(view, "fix");
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(german, &enter);
    QCoreApplication::sendEvent(fix, &enter);
    EXPECT_TRUE(german->isHovered());
    QColor accent = WidgetStyle::accent();
    accent.setAlphaF(0.22);
    EXPECT_EQ(german->backgroundColor(), accent);
    EXPECT_NEAR(fix->backgroundColor().alphaF(), 0.08, 0.01);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(fix, &leave);
    EXPECT_EQ(fix->backgroundColor().alpha(), 0);

    model.setSelectedRowID(QStringLiteral("no-such-row"));
    for (PopupRowView* r : view.findChildren<PopupRowView*>()) EXPECT_FALSE(r->spec().selected) << r->objectName().toStdString();
}

TEST_F(PopupListViewTest, GuideGivesBuiltInRowsSubtitleAndTooltip) {
    options.guide = [](const QString& id) -> std::optional<PopupRowGuide> {
        if (id == "fix") return PopupRowGuide{"grammar", "Fixes spelling and grammar."};
        return std::nullopt;
    };
    PopupView view(model, options);
    EXPECT_EQ(row(view, "fix")->spec().subtitle, QStringLiteral("grammar"));
    EXPECT_EQ(row(view, "fix")->toolTip(), QStringLiteral("Fixes spelling and grammar."));
    EXPECT_FALSE(row(view, "translate")->spec().subtitle);
    EXPECT_TRUE(row(view, "translate")->toolTip().isEmpty());
}

TEST_F(PopupListViewTest, FrameIsThePopupWidthAndReportsItsSize) {
    QList<QSizeF> reported;
    QObject::connect(&model, &PopupModel::contentSizeChanged, [&](const QSizeF& s) { reported << s; });
    PopupView view(model, options);
    view.show();
    QCoreApplication::sendPostedEvents();
    ASSERT_FALSE(reported.isEmpty());
    EXPECT_EQ(view.width(), 280);
    EXPECT_EQ(reported.last().width(), 280);
    EXPECT_EQ(view.content()->width(), 280 - 2 * PopupView::kPadding);
    for (PopupRowView* r : view.findChildren<PopupRowView*>()) EXPECT_EQ(r->width(), 264) << r->objectName().toStdString();

    const double before = reported.last().height();
    model.setPopupWidth(420);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(view.width(), 420);
    EXPECT_EQ(view.content()->width(), 404);
    model.setHistoryItemID(QUuid::createUuid());
    EXPECT_GT(reported.last().height(), before) << "the height follows the content";
}

TEST_F(PopupListViewTest, HoverOverThePopupIsReported) {
    QList<bool> hovers;
    QObject::connect(&model, &PopupModel::pointerHoverChanged, [&](bool in) { hovers << in; });
    PopupView view(model, options);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&view, &enter);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&view, &leave);
    EXPECT_EQ(hovers, QList<bool>({true, false}));
}

TEST_F(PopupListViewTest, TooLongNoticeGroupsTheLimitAndFailuresStopAtEightLines) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    model.setPhase(PopupPhase::TooLong{});
    PopupView view(model, options);
    auto* hint = view.findChild<HintView*>();
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->textLabel()->text(), QStringLiteral("Text is too long (8,000-character limit)"));
    EXPECT_TRUE(view.findChildren<PopupRowView*>().isEmpty());

    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    model.setPhase(PopupPhase::Actions{});
    model.setPhase(PopupPhase::TooLong{});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view.findChild<HintView*>("hint")->textLabel()->text(), QStringLiteral("Text is too long (8.000-character limit)"));
    QLocale::setDefault(QLocale::c());

    QStringList lines;
    for (int i = 1; i <= 12; ++i) lines << QStringLiteral("line %1").arg(i);
    model.setPhase(PopupPhase::Failed{lines.join('\n')});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* failed = view.findChild<HintView*>();
    ASSERT_TRUE(failed);
    const QStringList shown = failed->textLabel()->visibleLines(failed->textLabel()->width());
    ASSERT_EQ(shown.size(), 8);
    EXPECT_EQ(shown.first(), QStringLiteral("line 1"));
    EXPECT_TRUE(shown.last().startsWith(QStringLiteral("line 8")));
    EXPECT_TRUE(shown.last().endsWith(QChar(0x2026)));
}

TEST_F(PopupListViewTest, ImageListWithAndWithoutQuickSaveAndChainActions) {
    QStringList calls;
    QObject::connect(&model, &PopupModel::quickSaveRequested, [&](const QString& path) { calls << "quick " + path; });
    QObject::connect(&model, &PopupModel::imageSaveRequested, [&] { calls << "folder"; });
    QObject::connect(&model, &PopupModel::extractTextRequested, [&] { calls << "ocr"; });
    QObject::connect(&model, &PopupModel::colorAnalysisRequested, [&] { calls << "colors"; });
    QObject::connect(&model, &PopupModel::imageStatsRequested, [&] { calls << "stats"; });
    QObject::connect(&model, &PopupModel::imageChainRequested, [&](const TextAction& a) { calls << "chain " + a.id; });
    model.setPhase(PopupPhase::ImageActions{});
    {
        PopupView view(model, options);
        EXPECT_EQ(order(view), QStringList({"Save to Folder…", "Extract Text", "Analyze Colors", "Image Stats"}));
    }
    model.lastSaveFolder = PopupModel::SaveFolder{"Pictures", "/home/u/Pictures"};
    model.setImageChainActions({action("custom-ocr", "Summarise Text")});
    PopupView view(model, options);
    EXPECT_EQ(order(view), QStringList({"Save to Pictures", "Save to Folder…", "Extract Text", "Analyze Colors",
                                        "Image Stats", "—", "Summarise Text"}));
    view.show();
    QCoreApplication::sendPostedEvents();
    for (PopupRowView* r : view.findChildren<PopupRowView*>()) {
        EXPECT_FALSE(r->spec().selected);
        EXPECT_FALSE(r->spec().trailingBadge);
        QTest::mouseClick(r, Qt::LeftButton);
    }
    EXPECT_EQ(calls, QStringList({"quick /home/u/Pictures", "folder", "ocr", "colors", "stats", "chain custom-ocr"}));
    EXPECT_EQ(view.findChild<DividerView*>()->verticalPadding(), 0);
}

TEST(SymbolIconsTest, EverySymbolTheViewsNameDrawsAndUnknownNamesStillDraw) {
    const QStringList used = {
        "sparkles", "trash", "list.number", "folder", "folder.fill", "text.viewfinder", "eyedropper.halffull",
        "chart.bar.xaxis", "globe", "checkmark.circle", "checkmark.circle.fill", "list.bullet", "doc.plaintext", "link",
        "chevron.down", "chevron.up", "chevron.right", "xmark.circle.fill", "exclamationmark.circle",
        "exclamationmark.triangle", "safari", "arrow.turn.down.right", "arrow.uturn.backward",
        "tray.and.arrow.down.fill", "stop.circle.fill", "doc.on.doc", "clock", "note.text", "doc.badge.plus"};
    for (const QString& name : used) {
        EXPECT_TRUE(SymbolIcons::isKnown(name)) << name.toStdString();
        const QImage image = SymbolIcons::pixmap(name, 16, Qt::red).toImage();
        ASSERT_EQ(image.size(), QSize(16, 16)) << name.toStdString();
        int ink = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                if (qAlpha(image.pixel(x, y)) > 0) ++ink;
        EXPECT_GT(ink, 8) << name.toStdString() << " draws nothing";
    }
    EXPECT_FALSE(SymbolIcons::isKnown("bolt.slash.fill"));
    EXPECT_FALSE(SymbolIcons::pixmap("bolt.slash.fill", 16, Qt::black).isNull());
}

}  // namespace
