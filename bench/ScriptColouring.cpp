// Prints how long colouring a 300-line script takes without the cache (aim: under 5 ms), a
// cached lookup of it, and building the read-only view that shows it.
#include "Actions/JSFormatter.h"
#include "Settings/ScriptHighlighter.h"
#include "Settings/ScriptView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// A transform script of the usual shapes: comments, strings, regular expressions, numbers.
QString script(int lines) {
    QStringList out{QStringLiteral("function transform(input) {")};
    for (int i = 1; out.size() < lines - 1; ++i) {
        out << QStringLiteral("  // step %1: tidy the text").arg(i)
            << QStringLiteral("  const part%1 = input.replace(/\\s+$/gm, '').split(\"\\n\").slice(0, %1);").arg(i)
            << QStringLiteral("  if (part%1.length > %1 * 2.5) { input = part%1.join(' ') + `#${%1}`; }").arg(i);
    }
    out << QStringLiteral("  return input;") << QStringLiteral("}");
    return out.mid(0, lines - 1).join(QLatin1Char('\n')) + QStringLiteral("\n}");
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString source = script(300);
    const int rounds = 40;
    QElapsedTimer timer;

    auto medianOf = [&](auto work) {
        std::vector<double> times;
        for (int r = 0; r < rounds; ++r) {
            timer.start();
            work();
            times.push_back(timer.nsecsElapsed() / 1e6);
        }
        return median(times);
    };
    std::printf("Finding the script's tokens once: median %.3f ms\n",
                medianOf([&] { JSFormatter::spans(source); }));
    std::printf("Tokenizing it with a copy of each token's text: median %.3f ms\n",
                medianOf([&] { JSFormatter::tokenize(source); }));
    std::printf("Re-indenting it (two tokenizings): median %.3f ms\n",
                medianOf([&] { JSFormatter::prettyPrint(source); }));
    std::vector<double> uncached;
    for (int r = 0; r < rounds; ++r) {
        timer.start();
        const auto shown = ScriptHighlighter::colour(source);
        uncached.push_back(timer.nsecsElapsed() / 1e6);
        if (shown.runs.isEmpty()) return 1;
    }
    std::printf("Colouring a %lld-line script, uncached: median %.3f ms (aim under 5 ms)\n",
                static_cast<long long>(source.count(QLatin1Char('\n')) + 1), median(uncached));

    ScriptHighlighter::highlighted(source);
    std::vector<double> cached;
    for (int r = 0; r < rounds; ++r) {
        timer.start();
        ScriptHighlighter::highlighted(source);
        cached.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("The same script from the cache: median %.4f ms\n", median(cached));

    std::vector<double> views;
    for (int r = 0; r < 10; ++r) {
        timer.start();
        ScriptView view(source, ScriptView::kListHeight);
        views.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("Building the script view for it (cached colours): median %.3f ms\n", median(views));
    return 0;
}
