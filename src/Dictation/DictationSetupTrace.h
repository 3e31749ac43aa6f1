#pragma once

#include <QList>
#include <QString>

#include <algorithm>
#include <optional>


// The timed steps of one dictation start or background warm-up, rendered as one log line.
struct DictationSetupTrace {
    enum class Step { permission, locale, installed, assets, format, context, analyzer, microphone };

    struct Entry {
        Step step = Step::permission;
        double seconds = 0;
        bool cached = false;
        bool operator==(const Entry&) const = default;
    };

    QList<Entry> entries;
    std::optional<double> elapsedSeconds;

    bool operator==(const DictationSetupTrace&) const = default;

    static QString stepName(Step step);
    // A measured step between two uptime readings; never negative.
    void measured(Step step, double t0, double t1) { entries.append({step, std::max(0.0, t1 - t0), false}); }
    void cached(Step step) { entries.append({step, 0, true}); }

    // "elapsed 812ms (steps 17ms) — locale 0ms (cached), installed 12ms, format 5ms"
    QString summary() const;
    // Whole milliseconds, halves away from zero: 0.0005 → "1ms".
    static QString ms(double seconds);
};
