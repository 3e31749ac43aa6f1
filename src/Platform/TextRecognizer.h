#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

// What text recognition finds in an image. Rectangles are normalised to the image (0 to 1 on
// both axes) with the origin at the lower-left corner, y growing upwards: a larger maxY is
// nearer the top.
struct RecognizedRect {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    double midX() const { return (minX + maxX) / 2; }
    double midY() const { return (minY + maxY) / 2; }
    // minX <= x < maxX and minY <= y < maxY.
    bool contains(double x, double y) const { return minX <= x && x < maxX && minY <= y && y < maxY; }
    bool operator==(const RecognizedRect&) const = default;
};

struct RecognizedWord {
    QString transcript;
    RecognizedRect box;
};

struct RecognizedText {
    QString transcript;
    RecognizedRect box;
    std::optional<QList<RecognizedWord>> words;
};

struct RecognizedCell {
    int firstColumn = 0;  // the closed range of columns the cell covers
    int lastColumn = 0;
    RecognizedText content;
};

struct RecognizedTable {
    int columnCount = 0;
    QList<QList<RecognizedCell>> rows;
    RecognizedRect box;
};

struct RecognizedDocument {
    QString transcript;
    QList<RecognizedText> paragraphs;
    QList<RecognizedTable> tables;
};

// The engine could not run; the message is a sentence for the user.
struct TextRecognitionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// On-device text recognition. Engines are slow to start and not thread-safe: an
// implementation keeps one per worker thread. Never called on the main thread.
class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;
    // The image read as a document; nothing when no text was found. Throws TextRecognitionError
    // when the engine cannot run.
    virtual std::optional<RecognizedDocument> recognizeDocument(const QImage& image) = 0;
    // Plain line recognition, one entry per line in reading order. Throws TextRecognitionError
    // when the engine cannot run.
    virtual QStringList recognizeLines(const QImage& image) = 0;
};

// Lines, paragraphs and tables from word boxes, for engines that find words but no tables.
// Words whose vertical middles fall within one another's height form a line; a gap wider than
// the line's height starts a new cell; two or more consecutive lines of two or more cells
// whose edges line up form a table, whose columns are the clusters of the cell spans (a cell
// over several clusters gets that range). Other lines form paragraphs, split where a gap of
// more than a line's height lies between two lines. Coordinates here are pixels with a
// top-left origin; the result is normalised to the image size.
namespace TableBuilder {

struct Word {
    QString text;
    int left = 0, top = 0, right = 0, bottom = 0;
};

RecognizedDocument build(const QList<Word>& words, int imageWidth, int imageHeight);

}  // namespace TableBuilder
