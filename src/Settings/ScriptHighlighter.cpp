#include "Settings/ScriptHighlighter.h"

#include "Base/KeptList.h"
#include "Base/TextUtil.h"

#include <QHash>
#include <QStringView>

namespace ScriptHighlighter {

namespace {

using JSFormatter::TokenKind;

// Main thread only, as every settings view.
QHash<QString, Highlighted>& cache() {
    static QHash<QString, Highlighted> entries;
    return entries;
}

void append(Highlighted& out, QStringView text, std::optional<Ink> ink) {
    if (text.isEmpty()) return;
    const qsizetype start = out.text.size();
    out.text += text;
    if (!ink) return;
    if (!out.runs.isEmpty()) {
        Run& last = out.runs.last();
        if (last.ink == *ink && last.start + last.length == start) {
            last.length += text.size();
            return;
        }
    }
    out.runs.append({start, text.size(), *ink});
}

}  // namespace

std::optional<Ink> inkOf(TokenKind kind) {
    switch (kind) {
    case TokenKind::keyword: return Ink::keyword;
    case TokenKind::string: return Ink::string;
    case TokenKind::number: return Ink::number;
    case TokenKind::comment: return Ink::comment;
    case TokenKind::regex: return Ink::regex;
    case TokenKind::identifier:
    case TokenKind::punctuation:
    case TokenKind::op:
    case TokenKind::whitespace: break;
    }
    return std::nullopt;
}

std::optional<RGB> rgb(Ink ink) {
    switch (ink) {
    case Ink::keyword: return RGB{0.92, 0.40, 0.62};
    case Ink::string: return RGB{0.90, 0.49, 0.40};
    case Ink::number: return RGB{0.80, 0.66, 0.38};
    case Ink::regex: return RGB{0.85, 0.55, 0.35};
    case Ink::comment:
    case Ink::mark: break;
    }
    return std::nullopt;
}

Highlighted colour(const QString& script) {
    Highlighted out;
    thread_local QList<JSFormatter::Span> keptSpans;
    KeptList kept(keptSpans);
    QList<JSFormatter::Span>& spans = *kept;
    const QString formatted = JSFormatter::prettyPrint(script, &spans);
    const QStringView text(formatted);
    out.text.reserve(formatted.size());
    for (const JSFormatter::Span& span : spans) {
        const std::optional<Ink> ink = inkOf(span.kind);
        // A control character inside a token becomes a mark of its own, so the text after it
        // keeps its place and its colour.
        qsizetype from = span.start;
        const qsizetype end = span.start + span.length;
        for (qsizetype i = from; i < end; ++i) {
            const QString mark = TextUtil::bidiControlMark(text[i]);
            if (mark.isEmpty()) continue;
            append(out, text.mid(from, i - from), ink);
            append(out, mark, Ink::mark);
            from = i + 1;
        }
        append(out, text.mid(from, end - from), ink);
    }
    return out;
}

Highlighted highlighted(const QString& script) {
    QHash<QString, Highlighted>& entries = cache();
    if (const auto found = entries.constFind(script); found != entries.constEnd()) return *found;
    Highlighted result = colour(script);
    // A flat bound with a full clear: cheap, and the window never shows many scripts at once.
    if (entries.size() >= kCacheLimit) entries.clear();
    entries.insert(script, result);
    return result;
}

qsizetype cacheSize() { return cache().size(); }
bool isCached(const QString& script) { return cache().contains(script); }
void clearCache() { cache().clear(); }

}  // namespace ScriptHighlighter
