#include "Images/TextExtractor.h"

#include "Images/ImageSample.h"
#include "Images/ImageWorker.h"
#include "Platform/RecognitionImage.h"
#include "Base/TextUtil.h"
#include "Providers/ProviderError.h"


#include <algorithm>
#include <cmath>
#include <limits>

namespace {

struct Block {
    double top;
    QString text;
};

struct Extent {
    int index;
    double lo, hi;
};

// One field of a row: the text trimmed of spaces and tabs, joined to what is there by a space.
void put(QStringList& fields, const QString& text, int column) {
    const QString trimmed = TextUtil::trimmedSpacesAndTabs(text);
    if (trimmed.isEmpty()) return;
    const int at = std::clamp(column, 0, int(fields.size()) - 1);
    fields[at] = fields[at].isEmpty() ? trimmed : fields[at] + QLatin1Char(' ') + trimmed;
}

int columnFor(double x, const QList<Extent>& extents) {
    for (const Extent& e : extents)
        if (e.lo <= x && x < e.hi) return e.index;
    int best = extents.first().index;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const Extent& e : extents) {
        const double d = std::abs((e.lo + e.hi) / 2 - x);
        if (d < bestDistance) {
            bestDistance = d;
            best = e.index;
        }
    }
    return best;
}

}  // namespace

namespace TextExtractor {

QString tsv(const RecognizedTable& table) {
    const int columns = std::max(table.columnCount, 1);
    QList<Extent> extents;
    for (int c = 0; c < table.columnCount; ++c) {
        bool any = false;
        double lo = 0, hi = 0;
        for (const auto& row : table.rows) {
            for (const RecognizedCell& cell : row) {
                if (cell.firstColumn != c || cell.lastColumn != c) continue;
                const RecognizedRect& r = cell.content.box;
                lo = any ? std::min(lo, r.minX) : r.minX;
                hi = any ? std::max(hi, r.maxX) : r.maxX;
                any = true;
            }
        }
        if (any) extents.append({c, lo, hi});
    }
    QStringList lines;
    for (const auto& row : table.rows) {
        QStringList fields(columns);
        for (const RecognizedCell& cell : row) {
            const bool spanning = cell.lastColumn > cell.firstColumn;
            if (spanning && !extents.isEmpty() && cell.content.words && cell.content.words->size() >= 2) {
                for (const RecognizedWord& word : *cell.content.words)
                    put(fields, word.transcript, columnFor(word.box.midX(), extents));
            } else {
                QString text = cell.content.transcript;
                put(fields, text.replace(QLatin1Char('\n'), QLatin1Char(' ')), cell.firstColumn);
            }
        }
        if (std::all_of(fields.begin(), fields.end(), [](const QString& f) { return f.isEmpty(); })) continue;
        QString line = fields.join(QLatin1Char('\t'));
        while (line.endsWith(QLatin1Char('\t'))) line.chop(1);
        lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}

QString documentText(const RecognizedDocument& document) {
    if (document.tables.isEmpty()) return document.transcript;
    QList<Block> blocks;
    for (const RecognizedText& p : document.paragraphs) {
        const bool inTable = std::any_of(document.tables.begin(), document.tables.end(), [&](const RecognizedTable& t) {
            return t.box.contains(p.box.midX(), p.box.midY());
        });
        if (!inTable) blocks.append({p.box.maxY, p.transcript});
    }
    for (const RecognizedTable& t : document.tables) blocks.append({t.box.maxY, tsv(t)});
    std::stable_sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) { return a.top > b.top; });
    QStringList texts;
    for (const Block& b : blocks) texts.append(b.text);
    return texts.join(QLatin1Char('\n'));
}

QString extractTextNow(const QByteArray& png, TextRecognizer& recognizer) {
    // The recogniser reads grey: turned so at once, the full-colour decode is gone before the
    // passes start, and only the grey image is held through them (the same pixels it reads).
    const QImage image = RecognitionImage::gray(ImageSample::decode(png));
    if (image.isNull()) throw ProviderError(QString::fromLatin1(kUnreadable));
    try {
        if (const auto document = recognizer.recognizeDocument(image)) {
            const QString text = documentText(*document);
            if (!text.isEmpty()) return text;
        }
    } catch (const TextRecognitionError& error) {
        // The line pass below runs with the same engine and reports what stops it.
    }
    try {
        return recognizer.recognizeLines(image).join(QLatin1Char('\n'));
    } catch (const TextRecognitionError& error) {
        throw ProviderError(QString::fromUtf8(error.what()));
    }
}

QCoro::Task<QString> extractText(QByteArray png, TextRecognizer& recognizer, ImageWorker& worker) {
    // The pool hands back either the text or the failure's message.
    struct Outcome {
        QString text;
        std::optional<QString> error;
    };
    auto job = [png, &recognizer] {
        try {
            return Outcome{extractTextNow(png, recognizer), std::nullopt};
        } catch (const ProviderError& error) {
            return Outcome{{}, error.message()};
        }
    };
    auto running = worker.run(std::move(job));
    const Outcome outcome = co_await running;
    if (outcome.error) throw ProviderError(*outcome.error);
    co_return outcome.text;
}


}  // namespace TextExtractor
