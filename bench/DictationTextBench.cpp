// The dictionary's costs on the main thread: vocabulary suggestions over 300 clips of 2 KB
// with the Hunspell known-word test, and 100 replacement rules applied to a 5,000-word transcript.
#include "Dictation/DictationLexicon.h"
#include "Platform/HunspellSpellChecker.h"
#include "Platform/Logger.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>

int main(int argc, char** argv) {
    Logger::setEchoToStandardError(false);
    QCoreApplication app(argc, argv);
    const QStringList vocabulary{"the", "meeting", "Kelvara", "deploy", "NovaDesk", "TKT-4711", "report", "Paris",
                                 "cluster", "ABC", "with", "Zorblat.", "(Quarzel),", "release", "Monday", "x9Pro",
                                 "team", "budget", "Jane", "review"};
    QRandomGenerator random(42);
    QStringList clips;
    for (int i = 0; i < 300; ++i) {
        QString clip;
        while (clip.size() < 2048) clip += vocabulary[int(random.bounded(vocabulary.size()))] + u' ';
        clips.append(clip);
    }
    HunspellSpellChecker hunspell(QStringLiteral("en-US"));
    std::vector<double> times;
    int count = 0;
    for (int run = 0; run < 10; ++run) {
        QElapsedTimer t;
        t.start();
        count = int(DictationLexicon::suggestions(clips, {}, {}, 25, [&](const QString& w) { return hunspell.isKnownWord(w); })
                        .size());
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    std::printf("suggestions over 300 clips of 2 KB with Hunspell (%s): median %.1f ms, worst %.1f ms, %d found (aim: under 50 ms)\n",
                hunspell.hasDictionary() ? "en_US" : "no dictionary", times[times.size() / 2], times.back(), count);

    QList<DictationLexicon::Rule> rules;
    for (int i = 0; i < 100; ++i) rules.append({QStringLiteral("heard %1 form").arg(i), QStringLiteral("Written%1").arg(i)});
    QStringList words;
    for (int i = 0; i < 5000; ++i)
        words.append(i % 97 == 0 ? QStringLiteral("heard %1 form").arg(i % 100) : vocabulary[int(random.bounded(vocabulary.size()))]);
    const QString transcript = words.join(u' ');
    times.clear();
    qsizetype length = 0;
    for (int run = 0; run < 20; ++run) {
        QElapsedTimer t;
        t.start();
        length += DictationLexicon::apply(rules, transcript).size();
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    std::printf("100 rules over a 5,000-word transcript: median %.2f ms, worst %.2f ms (aim: under 5 ms)\n",
                times[times.size() / 2], times.back());
    return length > 0 ? 0 : 1;
}
