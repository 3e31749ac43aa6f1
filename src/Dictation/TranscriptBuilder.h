#pragma once

#include "Dictation/DictationLexicon.h"
#include "Dictation/DictationTranscript.h"

// Gathers one session's recognition results: final texts joined, the latest interim text, and
// the timed words of the final results. Main thread only.
class TranscriptBuilder {
public:
    explicit TranscriptBuilder(QList<DictationLexicon::Rule> replacements = {}) : m_replacements(std::move(replacements)) {}

    // `first` and `second` with one space between them unless either side already has white space.
    static QString joined(const QString& first, const QString& second);
    // The white-space separated words of a text.
    static qsizetype wordCount(const QString& text);

    void addFinal(const QString& text, const QList<TranscriptWord>& words);
    void setVolatile(const QString& text) { volatileText = text; }
    // What the user sees while speaking.
    QString liveText() const { return joined(finalizedText, volatileText); }

    // The whole session so far (a pending interim result counts); the builder is unchanged.
    DictationTranscript finish(const QDateTime& startedAt, const QDateTime& endedAt) const;
    // What is final so far, as one segment; the next segment starts empty but keeps the interim text.
    DictationTranscript takeSegment(const QDateTime& startedAt, const QDateTime& endedAt);

    QString finalizedText;
    QString volatileText;
    QList<TranscriptWord> words;

private:
    DictationTranscript make(const QString& raw, const QDateTime& startedAt, const QDateTime& endedAt) const;
    QList<DictationLexicon::Rule> m_replacements;
};
