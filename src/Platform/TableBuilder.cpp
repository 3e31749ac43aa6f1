#include "Platform/TextRecognizer.h"

#include <algorithm>
#include <cmath>

namespace {

using TableBuilder::Word;

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
    int height() const { return bottom - top; }
    void unite(const Box& o) {
        left = std::min(left, o.left);
        top = std::min(top, o.top);
        right = std::max(right, o.right);
        bottom = std::max(bottom, o.bottom);
    }
};

Box boxOf(const Word& w) { return {w.left, w.top, w.right, w.bottom}; }

struct Cell {
    QList<Word> words;
    Box box;
};

struct Line {
    QList<Word> words;
    Box box;
    QList<Cell> cells;
    QString text() const {
        QStringList parts;
        for (const Word& w : words) parts.append(w.text);
        return parts.join(QLatin1Char(' '));
    }
};

struct Normaliser {
    double width, height;
    RecognizedRect operator()(const Box& b) const {
        return {b.left / width, 1.0 - b.bottom / height, b.right / width, 1.0 - b.top / height};
    }
};

QList<Line> linesOf(QList<Word> words) {
    std::stable_sort(words.begin(), words.end(), [](const Word& a, const Word& b) { return a.top < b.top; });
    QList<Line> lines;
    for (const Word& w : words) {
        const double middle = (w.top + w.bottom) / 2.0;
        Line* home = nullptr;
        for (Line& line : lines) {
            if (line.box.top <= middle && middle <= line.box.bottom) {
                home = &line;
                break;
            }
        }
        if (!home) {
            lines.append(Line{{}, boxOf(w), {}});
            home = &lines.last();
        }
        home->words.append(w);
        home->box.unite(boxOf(w));
    }
    for (Line& line : lines) {
        std::stable_sort(line.words.begin(), line.words.end(), [](const Word& a, const Word& b) { return a.left < b.left; });
        const int gap = line.box.height();
        for (const Word& w : line.words) {
            if (line.cells.isEmpty() || w.left - line.cells.last().box.right > gap) line.cells.append(Cell{{}, boxOf(w)});
            line.cells.last().words.append(w);
            line.cells.last().box.unite(boxOf(w));
        }
    }
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.box.top < b.box.top; });
    return lines;
}

// Two lines of cells line up when at least two cells of the second share an edge or a middle
// with a cell of the first, within a line's height.
bool lineUp(const Line& a, const Line& b) {
    const int tolerance = std::max(a.box.height(), b.box.height());
    int shared = 0;
    for (const Cell& cb : b.cells) {
        for (const Cell& ca : a.cells) {
            const bool left = std::abs(ca.box.left - cb.box.left) <= tolerance;
            const bool right = std::abs(ca.box.right - cb.box.right) <= tolerance;
            const bool middle = std::abs((ca.box.left + ca.box.right) - (cb.box.left + cb.box.right)) <= 2 * tolerance;
            if (left || right || middle) {
                ++shared;
                break;
            }
        }
    }
    return shared >= 2;
}

RecognizedText textOf(const QList<Word>& words, const Box& box, const Normaliser& norm) {
    RecognizedText t;
    QStringList parts;
    QList<RecognizedWord> out;
    for (const Word& w : words) {
        parts.append(w.text);
        out.append({w.text, norm(boxOf(w))});
    }
    t.transcript = parts.join(QLatin1Char(' '));
    t.box = norm(box);
    t.words = out;
    return t;
}

RecognizedTable tableOf(const QList<Line>& lines, const Normaliser& norm) {
    // Columns: the clusters of overlapping cell spans, left to right. Narrow cells go first,
    // so a cell over two columns joins neither of them into one.
    QList<QPair<int, int>> spans;
    for (const Line& line : lines)
        for (const Cell& c : line.cells) spans.append({c.box.left, c.box.right});
    std::stable_sort(spans.begin(), spans.end(),
                     [](const auto& a, const auto& b) { return a.second - a.first < b.second - b.first; });
    QList<QPair<int, int>> columns;
    for (const auto& s : spans) {
        QList<qsizetype> touched;
        for (qsizetype i = 0; i < columns.size(); ++i)
            if (s.first <= columns[i].second && columns[i].first <= s.second) touched.append(i);
        if (touched.isEmpty()) {
            columns.append(s);
        } else if (touched.size() == 1) {
            auto& c = columns[touched.first()];
            c = {std::min(c.first, s.first), std::max(c.second, s.second)};
        }
    }
    std::sort(columns.begin(), columns.end());
    RecognizedTable table;
    table.columnCount = int(columns.size());
    Box all = lines.first().box;
    for (const Line& line : lines) {
        all.unite(line.box);
        QList<RecognizedCell> row;
        for (const Cell& c : line.cells) {
            int first = -1, last = -1;
            for (int i = 0; i < columns.size(); ++i) {
                if (c.box.left <= columns[i].second && columns[i].first <= c.box.right) {
                    if (first < 0) first = i;
                    last = i;
                }
            }
            row.append({std::max(first, 0), std::max(last, 0), textOf(c.words, c.box, norm)});
        }
        table.rows.append(row);
    }
    table.box = norm(all);
    return table;
}

}  // namespace

namespace TableBuilder {

RecognizedDocument build(const QList<Word>& words, int imageWidth, int imageHeight) {
    const Normaliser norm{double(std::max(imageWidth, 1)), double(std::max(imageHeight, 1))};
    const QList<Line> lines = linesOf(words);
    RecognizedDocument doc;
    QStringList all;
    for (const Line& line : lines) all.append(line.text());
    doc.transcript = all.join(QLatin1Char('\n'));

    // Mark the runs of lined-up lines of cells as tables.
    QList<int> tableOf_(lines.size(), -1);
    for (qsizetype i = 0; i < lines.size();) {
        qsizetype j = i;
        if (lines[i].cells.size() >= 2)
            while (j + 1 < lines.size() && lines[j + 1].cells.size() >= 2 && lineUp(lines[j], lines[j + 1])) ++j;
        if (j > i) {
            doc.tables.append(tableOf(lines.mid(i, j - i + 1), norm));
            for (qsizetype k = i; k <= j; ++k) tableOf_[k] = int(doc.tables.size() - 1);
        }
        i = j + 1;
    }

    // Paragraphs: the other lines, split at tables and at gaps taller than a line.
    QList<Line> current;
    auto flush = [&] {
        if (current.isEmpty()) return;
        RecognizedText p;
        QStringList texts;
        Box box = current.first().box;
        QList<RecognizedWord> ws;
        for (const Line& line : current) {
            texts.append(line.text());
            box.unite(line.box);
            for (const Word& w : line.words) ws.append({w.text, norm(boxOf(w))});
        }
        p.transcript = texts.join(QLatin1Char('\n'));
        p.box = norm(box);
        p.words = ws;
        doc.paragraphs.append(p);
        current.clear();
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (tableOf_[i] >= 0) {
            flush();
            continue;
        }
        if (!current.isEmpty()) {
            const Line& previous = current.last();
            if (lines[i].box.top - previous.box.bottom > std::max(previous.box.height(), lines[i].box.height())) flush();
        }
        current.append(lines[i]);
    }
    flush();
    return doc;
}

}  // namespace TableBuilder
