#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// One pause of history recording: until a time, or until the user resumes.
struct HistoryPause {
    std::optional<QDateTime> resumeAt;  // absent: until resumed

    inline static const QString kDefaultsKey = QStringLiteral("historyPauseUntil");

    bool operator==(const HistoryPause& other) const { return resumeAt == other.resumeAt; }

    bool isInForce(const QDateTime& now) const { return !resumeAt || now < *resumeAt; }

    // The stored number: -1 until resumed, else seconds since 2001-01-01 of the end.
    double storedValue() const;
    // The pause in force for a stored number at a moment, or none.
    static std::optional<HistoryPause> decode(double stored, const QDateTime& now);
    // "12 min left", "1 hr 30 min left", "2 hr left"; none without an end still ahead.
    std::optional<QString> remainingDescription(const QDateTime& now) const;
    // The banner line shown while paused.
    QString bannerDescription(const QDateTime& now) const;
};
