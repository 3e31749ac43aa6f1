#include "Dictation/TranscriptBuilder.h"

#include "Base/TextUtil.h"

namespace {
bool whitespaceAt(const QString& s, bool last) {
    const QStringList chars = TextUtil::characters(last ? TextUtil::suffixCharacters(s, 1) : TextUtil::prefixCharacters(s, 1));
    if (chars.isEmpty()) return false;
    const QString& c = chars.first();
    const char32_t scalar = c.at(0).isHighSurrogate() && c.size() > 1 ? QChar::surrogateToUcs4(c.at(0), c.at(1))
                                                                     : char32_t(c.at(0).unicode());
    return TextUtil::isWhitespaceOrNewline(scalar);
}
}  // namespace

QString TranscriptBuilder::joined(const QString& first, const QString& second) {
    if (first.isEmpty()) return second;
    if (second.isEmpty()) return first;
    if (whitespaceAt(first, true) || whitespaceAt(second, false)) return first + second;
    return first + u' ' + second;
}

qsizetype TranscriptBuilder::wordCount(const QString& text) {
    qsizetype words = 0;
    bool inWord = false;
    for (char32_t c : text.toUcs4()) {
        const bool space = TextUtil::isWhitespaceOrNewline(c);
        if (!space && !inWord) ++words;
        inWord = !space;
    }
    return words;
}

void TranscriptBuilder::addFinal(const QString& text, const QList<TranscriptWord>& newWords) {
    finalizedText = joined(finalizedText, text);
    words.append(newWords);
    volatileText.clear();
}

DictationTranscript TranscriptBuilder::make(const QString& raw, const QDateTime& startedAt, const QDateTime& endedAt) const {
    DictationTranscript t;
    t.text = DictationLexicon::apply(m_replacements, TextUtil::trimmedWhitespaceAndNewlines(raw));
    t.words = words;
    t.startedAt = startedAt;
    t.duration = std::max(0.0, double(startedAt.msecsTo(endedAt)) / 1000.0);
    return t;
}

DictationTranscript TranscriptBuilder::finish(const QDateTime& startedAt, const QDateTime& endedAt) const {
    return make(joined(finalizedText, volatileText), startedAt, endedAt);
}

DictationTranscript TranscriptBuilder::takeSegment(const QDateTime& startedAt, const QDateTime& endedAt) {
    DictationTranscript t = make(finalizedText, startedAt, endedAt);
    finalizedText.clear();
    words.clear();
    return t;
}
