// Text recognition of a screenshot-like 1280×800 image (title bar, paragraphs, a small table)
// on one thread, as the history's background batch runs it.
#include "Images/TextExtractor.h"
#include "Platform/TextRecognizer.h"
#include "Platform/TesseractTextRecognizer.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

QByteArray screenshot() {
    QImage image(1280, 800, QImage::Format_RGB32);
    image.fill(QColor(250, 250, 250));
    QPainter painter(&image);
    painter.fillRect(0, 0, 1280, 36, QColor(222, 222, 226));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(15);
    painter.setFont(font);
    painter.setPen(QColor(40, 40, 40));
    painter.drawText(560, 24, QStringLiteral("Quarterly notes — Editor"));
    font.setPixelSize(17);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QStringList paragraphs{
        QStringLiteral("The team shipped the new importer this quarter and closed most open reports."),
        QStringLiteral("Next we move the sync service to the shared cluster and retire the old queue."),
        QStringLiteral("Reviews happen on Thursdays; bring the numbers and one question each."),
    };
    int y = 110;
    for (const QString& p : paragraphs) {
        painter.drawText(80, y, p);
        painter.drawText(80, y + 26, QStringLiteral("Every line here is plain text a reader would copy."));
        y += 90;
    }
    const QStringList rows{QStringLiteral("Region|Orders|Revenue"), QStringLiteral("North|1204|88400"),
                           QStringLiteral("South|980|70150"), QStringLiteral("West|1511|102300")};
    y += 20;
    for (const QString& row : rows) {
        const QStringList cells = row.split('|');
        for (int c = 0; c < cells.size(); ++c) painter.drawText(80 + c * 260, y, cells[c]);
        y += 34;
    }
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("OMP_THREAD_LIMIT", "1", 1);
    QGuiApplication app(argc, argv);
    const QByteArray png = screenshot();
    constexpr int runs = 5;
    std::vector<double> times;
    QString text;
    bool failed = false;
    TesseractTextRecognizer recognizer;
    // Recognition never runs on the main thread; one worker, its engine reused as in the program.
    QThread* worker = QThread::create([&] {
        for (int i = 0; i < runs + 1 && !failed; ++i) {
            QElapsedTimer t;
            t.start();
            try {
                text = TextExtractor::extractTextNow(png, recognizer);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "recognition failed: %s\n", e.what());
                failed = true;
            }
            if (i > 0) times.push_back(t.nsecsElapsed() / 1e6);  // the first run also starts the engine
        }
    });
    worker->start();
    worker->wait();
    delete worker;
    if (failed || times.empty()) return 1;
    std::sort(times.begin(), times.end());
    std::printf("text recognition of a 1280×800 screenshot, one thread: median %.0f ms, min %.0f ms, max %.0f ms "
                "over %d runs (aim: < 1000 ms); %lld characters read\n",
                times[times.size() / 2], times.front(), times.back(), runs, qint64(text.size()));
    return 0;
}
