#include "Images/TextExtractor.h"

#include "Providers/ProviderError.h"
#include "Platform/TesseractTextRecognizer.h"
#include "support/PngBytes.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Synthetic documents: rectangles are normalised with y growing upwards.
RecognizedRect rect(double minX, double minY, double maxX, double maxY) { return {minX, minY, maxX, maxY}; }

RecognizedText text(const QString& transcript, RecognizedRect box, std::optional<QList<RecognizedWord>> words = {}) {
    return {transcript, box, std::move(words)};
}

RecognizedCell cell(int first, int last, const QString& transcript, RecognizedRect box,
                    std::optional<QList<RecognizedWord>> words = {}) {
    return {first, last, text(transcript, box, std::move(words))};
}

// A three-column table whose columns span x 0.1–0.3, 0.4–0.6 and 0.7–0.9, between y 0.4 and 0.6.
RecognizedTable threeColumns(QList<QList<RecognizedCell>> rows) {
    RecognizedTable t;
    t.columnCount = 3;
    t.box = rect(0.1, 0.4, 0.9, 0.6);
    // A header row fixes the column extents.
    t.rows.append({cell(0, 0, "A", rect(0.1, 0.55, 0.3, 0.6)), cell(1, 1, "B", rect(0.4, 0.55, 0.6, 0.6)),
                   cell(2, 2, "C", rect(0.7, 0.55, 0.9, 0.6))});
    t.rows.append(rows);
    return t;
}

struct TsvCase {
    const char* name;
    QList<RecognizedCell> row;
    QString expected;  // the row's line after the header line
};

class TsvRows : public ::testing::TestWithParam<TsvCase> {};

TEST_P(TsvRows, FillTheirFields) {
    const QString out = TextExtractor::tsv(threeColumns({GetParam().row}));
    EXPECT_EQ(out, QStringLiteral("A\tB\tC") + (GetParam().expected.isNull() ? QString() : "\n" + GetParam().expected))
        << GetParam().name;
}

const RecognizedRect kLow = rect(0.1, 0.4, 0.9, 0.45);

INSTANTIATE_TEST_SUITE_P(
    Cases, TsvRows,
    ::testing::Values(
        TsvCase{"FirstAndThird", {cell(0, 0, "a", kLow), cell(2, 2, "c", kLow)}, "a\t\tc"},
        TsvCase{"OnlyFirst", {cell(0, 0, "a", kLow)}, "a"},
        TsvCase{"LineBreakInACell", {cell(1, 1, "two\nlines", kLow)}, "\ttwo lines"},
        TsvCase{"TwoTextsInOneField", {cell(0, 0, " x ", kLow), cell(0, 0, "y", kLow)}, "x y"},
        TsvCase{"SpanningCellWordsGoUnderTheirColumns",
                {cell(0, 2, "p q r", kLow,
                      QList<RecognizedWord>{{"p", rect(0.15, 0.4, 0.2, 0.45)},
                                            {"q", rect(0.45, 0.4, 0.5, 0.45)},
                                            {"r", rect(0.95, 0.4, 0.99, 0.45)}})},
                "p\tq\tr"},
        TsvCase{"SpanningCellOfOneWord",
                {cell(1, 2, "solo", kLow, QList<RecognizedWord>{{"solo", rect(0.75, 0.4, 0.8, 0.45)}})}, "\tsolo"},
        TsvCase{"EmptyRowIsLeftOut", {cell(0, 0, "  ", kLow)}, QString()}),
    [](const ::testing::TestParamInfo<TsvCase>& info) { return std::string(info.param.name); });

TEST(TextExtractorDocument, BlocksFollowTheirTopEdges) {
    RecognizedDocument doc;
    doc.transcript = QStringLiteral("whole transcript");
    doc.paragraphs = {text("Note below", rect(0.1, 0.1, 0.9, 0.2)), text("Inside the table", rect(0.2, 0.45, 0.5, 0.5)),
                      text("Heading", rect(0.1, 0.8, 0.9, 0.9))};
    doc.tables = {threeColumns({{cell(0, 0, "1", kLow), cell(1, 1, "2", kLow)}})};
    EXPECT_EQ(TextExtractor::documentText(doc), QStringLiteral("Heading\nA\tB\tC\n1\t2\nNote below"));

    // Without tables the transcript is the text, exactly.
    doc.tables.clear();
    EXPECT_EQ(TextExtractor::documentText(doc), QStringLiteral("whole transcript"));

    // A table of empty rows still takes its place, as an empty line.
    RecognizedTable empty;
    empty.columnCount = 2;
    empty.box = rect(0.1, 0.4, 0.9, 0.6);
    empty.rows = {{cell(0, 0, "", kLow)}};
    doc.tables = {empty};
    doc.paragraphs = {text("Top", rect(0.1, 0.8, 0.9, 0.9)), text("Bottom", rect(0.1, 0.1, 0.9, 0.2))};
    EXPECT_EQ(TextExtractor::documentText(doc), QStringLiteral("Top\n\nBottom"));
}

TEST(TableBuilder, LinedUpCellsFormATableAndTheRestParagraphs) {
    using W = TableBuilder::Word;
    // Pixels, 1000 × 1000: a heading, a 3-row table of three columns (the last row's first cell
    // spans two columns), a gap, then a note.
    const QList<W> words{
        {"Heading", 100, 50, 300, 70},
        {"Name", 100, 200, 200, 220}, {"Qty", 400, 200, 460, 220}, {"Price", 700, 200, 800, 220},
        {"Apple", 100, 240, 200, 260}, {"3", 400, 240, 420, 260}, {"1.20", 700, 240, 780, 260},
        {"Both", 100, 280, 180, 300}, {"columns", 190, 280, 460, 300}, {"9", 700, 280, 720, 300},
        {"A", 100, 500, 120, 520}, {"note", 125, 500, 200, 520},
    };
    const RecognizedDocument doc = TableBuilder::build(words, 1000, 1000);
    ASSERT_EQ(doc.tables.size(), 1);
    const RecognizedTable& t = doc.tables.first();
    EXPECT_EQ(t.columnCount, 3);
    ASSERT_EQ(t.rows.size(), 3);
    EXPECT_EQ(t.rows[2][0].firstColumn, 0);
    EXPECT_EQ(t.rows[2][0].lastColumn, 1);
    EXPECT_EQ(t.rows[2][0].content.transcript, QStringLiteral("Both columns"));
    ASSERT_EQ(doc.paragraphs.size(), 2);
    EXPECT_EQ(doc.paragraphs[0].transcript, QStringLiteral("Heading"));
    EXPECT_EQ(doc.paragraphs[1].transcript, QStringLiteral("A note"));
    EXPECT_GT(doc.paragraphs[0].box.maxY, t.box.maxY) << "y grows upwards";
    EXPECT_EQ(TextExtractor::documentText(doc),
              QStringLiteral("Heading\nName\tQty\tPrice\nApple\t3\t1.20\nBoth\tcolumns\t9\nA note"));

    // Single-cell lines never make a table.
    const RecognizedDocument prose =
        TableBuilder::build({{"one", 10, 10, 60, 30}, {"two", 10, 40, 60, 60}}, 200, 200);
    EXPECT_TRUE(prose.tables.isEmpty());
    EXPECT_EQ(prose.transcript, QStringLiteral("one\ntwo"));
}

// Text drawn in DejaVu Sans, black on white, large enough for any engine.
QByteArray drawn(const QList<QPair<QPoint, QString>>& texts, QSize size = {1000, 500}) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(28);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (const auto& [at, t] : texts) painter.drawText(at, t);
    painter.end();
    return testing_support::pngBytes(image);
}

// Text drawn in `ink` on a fully transparent background.
QByteArray drawnOnTransparent(const QString& text, QColor ink) {
    QImage image(QSize(1000, 200), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(28);
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(QPoint(40, 80), text);
    painter.end();
    return testing_support::pngBytes(image);
}

QString recognise(const QByteArray& png) {
    TesseractTextRecognizer recognizer;
    return TextExtractor::extractTextNow(png, recognizer);
}

TEST(TesseractRecognition, ReadsDrawnText) {
    EXPECT_EQ(recognise(drawn({{{40, 80}, "The quick brown fox jumps"}})), QStringLiteral("The quick brown fox jumps"));
    EXPECT_EQ(recognise(drawn({{{40, 80}, "First paragraph here"}, {{40, 260}, "Second paragraph there"}})),
              QStringLiteral("First paragraph here\nSecond paragraph there"));
    EXPECT_EQ(recognise(drawn({{{40, 60}, "Inventory"},
                               {{40, 160}, "Fruit"}, {{400, 160}, "Count"}, {{700, 160}, "Price"},
                               {{40, 210}, "Apple"}, {{400, 210}, "12"}, {{700, 210}, "0.50"},
                               {{40, 260}, "Banana"}, {{400, 260}, "7"}, {{700, 260}, "0.25"}})),
              QStringLiteral("Inventory\nFruit\tCount\tPrice\nApple\t12\t0.50\nBanana\t7\t0.25"));
    EXPECT_EQ(recognise(drawn({})), QString()) << "no text is no error";
}

TEST(TesseractRecognition, ReadsTextOnATransparentBackground) {
    for (const QColor ink : {QColor(Qt::black), QColor(40, 40, 90), QColor(Qt::white), QColor(230, 230, 200)})
        EXPECT_EQ(recognise(drawnOnTransparent(QStringLiteral("The quick brown fox jumps"), ink)),
                  QStringLiteral("The quick brown fox jumps"))
            << ink.name().toStdString();
}

TEST(TesseractRecognition, UnreadableBytesAreAnError) {
    for (const QByteArray& bytes : {QByteArray(), QByteArray("just some text, not an image")}) {
        try {
            recognise(bytes);
            ADD_FAILURE() << "no error for " << bytes.toStdString();
        } catch (const ProviderError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("could not read the image"));
        }
    }
}

}  // namespace
