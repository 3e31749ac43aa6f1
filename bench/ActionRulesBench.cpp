// Prints how long Clean Link takes over 10,000 links and the output checks over a
// 20,000-character result; both should grow linearly with the input.
#include "Actions/CodeFence.h"
#include "Actions/LinkCleaner.h"
#include "Providers/ReasoningSanitizer.h"
#include "Providers/RefusalDetector.h"
#include "Actions/ResultLink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>

namespace {

double perCallMicroseconds(const QElapsedTimer& timer, int calls) { return double(timer.nsecsElapsed()) / 1000.0 / calls; }

QString result(int characters) {
    QString text = QStringLiteral("<think>short plan</think>\n\n");
    const QString sentence = QStringLiteral("The quick brown fox jumps over the lazy dog, caf\u00e9 na\u00efve. ");
    while (text.size() < characters) text += sentence;
    return text.left(characters);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);

    QStringList links;
    for (int i = 0; i < 10000; ++i) {
        links << (i % 2 == 0 ? QStringLiteral("https://shop.example.org/item/%1?id=%1&utm_source=mail&fbclid=x%1#top").arg(i)
                             : QStringLiteral("https://www.example.org/a/%1?q=word%1&page=2").arg(i));
    }
    QElapsedTimer timer;
    timer.start();
    int cleaned = 0;
    for (const QString& link : links) cleaned += LinkCleaner::clean(link).has_value() ? 1 : 0;
    std::printf("Clean Link: 10000 links in %.2f ms (%.2f us per link, %d cleaned)\n", timer.nsecsElapsed() / 1e6,
                perCallMicroseconds(timer, 10000), cleaned);

    RefusalDetector::isRefusal(result(1000), QString());  // warm up the text tables
    for (int size : {5000, 10000, 20000}) {
        const QString output = result(size);
        const QString input = result(size / 2);
        const int rounds = 50;
        timer.restart();
        int refusals = 0;
        for (int r = 0; r < rounds; ++r) {
            const QString visible = CodeFence::unwrap(ReasoningSanitizer::visibleOutput(output));
            refusals += RefusalDetector::isRefusal(visible, input) ? 1 : 0;
            refusals += ResultLink::singleURL(visible).has_value() ? 1 : 0;
        }
        std::printf("Output checks: %d-character result in %.3f ms per call (%d hits)\n", size,
                    perCallMicroseconds(timer, rounds) / 1000.0, refusals);
    }
    return 0;
}
