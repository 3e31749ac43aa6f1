#include "History/AppIconCache.h"
#include "History/HistoryClipFixtures.h"
#include "History/HistoryTypeFilter.h"
#include "History/HistoryTypeFilterBarView.h"
#include "History/HistoryRowText.h"
#include "History/ShortcutKeycapView.h"
#include "Widgets/WidgetStyle.h"
#include "support/FakeWorkspace.h"
#include "support/ManualClock.h"

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Tags by the clip's text, for the table below.
QString tagOf(const ClipItem& c) { return c.content.asText() ? c.content.asText()->plain : QStringLiteral("Image"); }

TEST(HistoryTypeFilter, AvailableTypesInTheFixedOrder) {
    struct Case {
        QStringList tags;
        QStringList expected;
    };
    const Case cases[] = {
        {{"Image", "Text", "Image"}, {"Text", "Image"}},
        {{}, {}},
        {{"text", "Movie", "Rich Text", "JSON"}, {"JSON", "Rich Text"}},  // unknown or differently cased: none
        {{"Code", "ID", "Number", "Phone", "Email", "Link", "Text"}, {"Text", "Link", "Email", "Phone", "Number", "ID", "Code"}},
    };
    for (const Case& c : cases) {
        QList<ClipItem> clips;
        for (const QString& t : c.tags) clips.append(t == QLatin1String("Image") ? imageClip(1, 1) : textClip(t));
        EXPECT_EQ(HistoryTypeFilter::available(clips, tagOf), c.expected) << c.tags.join(u',').toStdString();
    }
    const auto order = HistoryTypeFilter::pillOrder({"Groups", "Prompt", "Stack"}, {"Text", "Image"});
    EXPECT_EQ(order, (QList<std::optional<QString>>{QStringLiteral("Groups"), QStringLiteral("Prompt"),
                                                    QStringLiteral("Stack"), std::nullopt, QStringLiteral("Text"),
                                                    QStringLiteral("Image")}));
}

TEST(HistoryRowText, PreviewText) {
    EXPECT_EQ(HistoryRowText::preview(textClip(QString(400, QLatin1Char(' ')) + QStringLiteral("late"))), QString());
    // The cut comes first: 318 spaces then "abcdef" keeps only "ab".
    EXPECT_EQ(HistoryRowText::preview(textClip(QString(318, QLatin1Char(' ')) + QStringLiteral("abcdef"))),
              QStringLiteral("ab"));
    EXPECT_EQ(HistoryRowText::preview(textClip(QStringLiteral("\n  hello world \n"))), QStringLiteral("hello world"));
    EXPECT_EQ(HistoryRowText::preview(imageClip(1024, 768)), QStringLiteral("Image — 1024×768"));
    EXPECT_EQ(HistoryRowText::preview(imageClip(99.9, 10.5)), QStringLiteral("Image — 99×10"));
    // Characters, not units: 320 flags (two units each) are kept whole.
    QString flags;
    for (int i = 0; i < 330; ++i) flags += QStringLiteral("\U0001F1E9\U0001F1EA");
    EXPECT_EQ(HistoryRowText::preview(textClip(flags)).size(), 320 * 4);
}

TEST(AppIconCache, LooksUpEachProgramOnceAndFallsBackToTheClipboardSymbol) {
    FakeWorkspace workspace;
    QPixmap red(16, 16);
    red.fill(Qt::red);
    workspace.installed.insert(QStringLiteral("org.example.Red"), QStringLiteral("Red"));
    workspace.icons.insert(QStringLiteral("org.example.Red"), QIcon(red));

    const QIcon none = AppIconCache::icon(workspace, std::nullopt);
    EXPECT_FALSE(none.isNull());
    EXPECT_EQ(AppIconCache::icon(workspace, std::nullopt).cacheKey(), none.cacheKey());
    EXPECT_EQ(workspace.installedQueries, 0);

    const QIcon missing = AppIconCache::icon(workspace, QStringLiteral("org.example.Gone"));
    EXPECT_FALSE(missing.isNull());
    EXPECT_EQ(workspace.installedQueries, 1);
    EXPECT_EQ(AppIconCache::icon(workspace, QStringLiteral("org.example.Gone")).cacheKey(), missing.cacheKey());
    EXPECT_EQ(workspace.installedQueries, 1);  // a miss is remembered too

    const QIcon found = AppIconCache::icon(workspace, QStringLiteral("org.example.Red"));
    EXPECT_EQ(found.pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));
    // A program whose id is the fallback key's text minus the NUL is its own entry.
    EXPECT_NE(AppIconCache::icon(workspace, QStringLiteral("doc")).cacheKey(), found.cacheKey());
}

QString screenshotPath(const QString& name) {
    const QString folder = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../screenshots/history"));
    QDir().mkpath(folder);
    return QDir(folder).filePath(name + QStringLiteral(".png"));
}

void saveShot(QWidget& w, const QString& name) {
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(236, 236, 240));
    QPainter p(&image);
    w.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    p.end();
    EXPECT_TRUE(image.save(screenshotPath(name)));
}

class FilterBar : public ::testing::Test {
protected:
    void SetUp() override { WidgetStyle::ensureApplicationFont(); }
    ManualClock clock;
    QList<HistoryActionPill> pills() {
        return {{QStringLiteral("Groups"), QStringLiteral("folder"), QStringLiteral("Group related clips (Ctrl+Shift+G)"),
                 QColor(0, 150, 160)},
                {QStringLiteral("Prompt"), QStringLiteral("sparkles"), QStringLiteral("Ad-hoc prompt mode (Ctrl+Shift+P)"),
                 QColor(150, 80, 210)},
                {QStringLiteral("Stack"), QStringLiteral("square.stack"), QStringLiteral("Build a paste stack (Ctrl+Shift+S)"),
                 QColor(230, 70, 140)}};
    }
};

TEST_F(FilterBar, ClicksFollowTheChipRules) {
    HistoryTypeFilterBarView bar(HistoryTypeFilter::typeNames(), pills(), clock, false);
    bar.resize(600, 34);
    bar.show();
    QCoreApplication::processEvents();
    std::vector<std::optional<QString>> seen;
    QObject::connect(&bar, &HistoryTypeFilterBarView::selectionChanged, [&](const auto& s) { seen.push_back(s); });

    QTest::mouseClick(bar.chip(QStringLiteral("Stack")), Qt::LeftButton);
    EXPECT_EQ(bar.selection(), QStringLiteral("Stack"));
    QTest::mouseClick(bar.chip(QStringLiteral("Stack")), Qt::LeftButton);  // active pill again: All
    EXPECT_EQ(bar.selection(), std::nullopt);
    QTest::mouseClick(bar.chip(QStringLiteral("__all__")), Qt::LeftButton);  // All stays All
    EXPECT_EQ(bar.selection(), std::nullopt);
    QTest::mouseClick(bar.chip(QStringLiteral("Code")), Qt::LeftButton);
    EXPECT_EQ(bar.selection(), QStringLiteral("Code"));
    EXPECT_EQ(seen, (std::vector<std::optional<QString>>{QStringLiteral("Stack"), std::nullopt, std::nullopt,
                                                         QStringLiteral("Code")}));
    EXPECT_EQ(bar.chip(QStringLiteral("Groups"))->toolTip(), QStringLiteral("Group related clips (Ctrl+Shift+G)"));
    saveShot(bar, QStringLiteral("filter-bar-code"));
}

TEST_F(FilterBar, TypeChipIsCentredAndModePillDoesNotScroll) {
    HistoryTypeFilterBarView bar(HistoryTypeFilter::typeNames(), pills(), clock, false);
    bar.resize(420, 34);
    bar.show();
    QCoreApplication::processEvents();
    QScrollBar* scroll = bar.strip()->horizontalScrollBar();
    ASSERT_GT(scroll->maximum(), 0) << "the chips must overflow the strip for this test";

    bar.setSelection(QStringLiteral("Rich Text"));
    QToolButton* chip = bar.chip(QStringLiteral("Rich Text"));
    const int centre = chip->geometry().center().x() - scroll->value();
    const int viewportCentre = bar.strip()->viewport()->width() / 2;
    if (scroll->value() < scroll->maximum()) EXPECT_NEAR(centre, viewportCentre, 1);
    else EXPECT_GE(centre, viewportCentre);  // the strip's end: as near the centre as it goes
    const int scrolled = scroll->value();
    EXPECT_GT(scrolled, 0);

    bar.setSelection(QStringLiteral("Prompt"));
    EXPECT_EQ(scroll->value(), scrolled);
    bar.setSelection(std::nullopt);
    EXPECT_EQ(scroll->value(), 0);
}

TEST(ShortcutKeycapView, ShowsTheKeyUpperCased) {
    WidgetStyle::ensureApplicationFont();
    ShortcutKeycapView cap(QStringLiteral("k"), false, 16, 4, WidgetStyle::accent());
    EXPECT_EQ(cap.text(), QStringLiteral("K"));
    EXPECT_EQ(cap.size(), QSize(16, 16));
    cap.setHighlighted(true);
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    cap.render(&p);
    p.end();
    // Highlighted: the corner area is the fill, and white ink sits in the middle.
    EXPECT_EQ(image.pixelColor(8, 1).rgb(), WidgetStyle::accent().rgb());
    int white = 0;
    for (int y = 4; y < 12; ++y)
        for (int x = 4; x < 12; ++x) white += image.pixelColor(x, y).lightness() > 230;
    EXPECT_GT(white, 3);
    EXPECT_TRUE(image.scaled(64, 64).save(screenshotPath(QStringLiteral("keycap-k"))));
}

}  // namespace
