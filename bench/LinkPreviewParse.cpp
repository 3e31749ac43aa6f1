// Parsing link-preview pages on the worker: a 512 KiB ordinary page and 200,000 characters of
// unterminated "<meta" tags. Prints each parse's time and the main thread's longest stall
// while the parses run (its event loop ticks every millisecond meanwhile).
#include "Clipboard/LinkPreviewParser.h"
#include "Base/PoolTask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QString ordinaryPage() {
    QString page = QStringLiteral(
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>A long article &mdash; Example</title>"
        "<meta property=\"og:site_name\" content=\"Example\"><meta name=\"description\" content=\"What it is about\">"
        "<link rel=\"stylesheet\" href=\"/main.css\"><link rel=\"icon\" href=\"/favicon.png\"></head><body>");
    int n = 0;
    while (page.toUtf8().size() < 524288 - 200) {
        page += QStringLiteral("<div class=\"para\"><p>Paragraph %1 with <a href=\"/link/%1\">a link</a> and "
                               "<span>some inline text</span> that goes on for a while.</p></div>\n")
                    .arg(n++);
    }
    return page + QStringLiteral("</body></html>");
}

struct Figures {
    double parseMs = 0;
    double stallMs = 0;
};

Figures measure(const QString& page) {
    Figures figures;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        figures.stallMs = std::max(figures.stallMs, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });
    QEventLoop loop;
    bool done = false;
    auto job = [page] {
        QElapsedTimer t;
        t.start();
        LinkPreviewParser::parse(page);
        return t.nsecsElapsed() / 1e6;
    };
    auto run = [&]() -> QCoro::Task<> {
        figures.parseMs = co_await onPool(job);
        done = true;
        loop.quit();
    };
    sinceTick.start();
    ticker.start();
    auto running = run();
    if (!done) loop.exec();
    return figures;
}

void report(const char* name, const QString& page) {
    measure(page);  // warm-up
    std::vector<double> parse, stall;
    for (int i = 0; i < 15; ++i) {
        const Figures f = measure(page);
        parse.push_back(f.parseMs);
        stall.push_back(f.stallMs);
    }
    std::sort(parse.begin(), parse.end());
    std::sort(stall.begin(), stall.end());
    std::printf("link preview parse, %s (%lld chars): median %.2f ms, worst %.2f ms on the worker (aim < 20 ms); "
                "main thread's longest stall %.2f ms\n",
                name, static_cast<long long>(page.size()), parse[parse.size() / 2], parse.back(), stall.back());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    report("ordinary 512 KiB page", ordinaryPage());
    report("unterminated <meta tags", QStringLiteral("<meta").repeated(40000));
    return 0;
}
