#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

// One recognised word with its timing inside the recording.
struct TranscriptWord {
    QString text;
    double start = 0;     // seconds from the start of the recording
    double duration = 0;  // seconds

    bool operator==(const TranscriptWord&) const = default;
};

// A finished dictation or dictated segment; the replacement rules are already applied to `text`.
struct DictationTranscript {
    QString text;
    QList<TranscriptWord> words;
    QDateTime startedAt;
    double duration = 0;  // seconds

    bool operator==(const DictationTranscript&) const = default;
};
