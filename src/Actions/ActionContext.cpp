#include "Actions/ActionContext.h"

#include "Base/TextUtil.h"

#include <QStringList>

#include <limits>

std::optional<QString> ActionContext::render() const {
    if (isEmpty()) return std::nullopt;
    QStringList lines{
        QStringLiteral("Working context \u2014 background on what the user is doing right now."),
        QStringLiteral("Never transform, echo, or answer this section; use it only to shape your reply."),
    };
    if (frontmostApp) lines << QStringLiteral("Working in: ") + *frontmostApp;
    if (!recentClips.isEmpty()) {
        lines << QStringLiteral("Recently copied, newest first:");
        int number = 1;
        for (const Clip& clip : recentClips) {
            QString attribution;
            if (clip.generatedBy)
                attribution = QStringLiteral("(your \u201C") + *clip.generatedBy + QStringLiteral("\u201D result) ");
            else if (clip.sourceApp && !clip.sourceApp->isEmpty())
                attribution = QStringLiteral("(from ") + *clip.sourceApp + QStringLiteral(") ");
            lines << QString::number(number++) + QStringLiteral(". ") + attribution + clip.text;
        }
    }
    if (lastPaste) {
        QString line = QStringLiteral("Last pasted");
        if (lastPaste->intoApp) line += QStringLiteral(" into ") + *lastPaste->intoApp;
        line += QStringLiteral(": ") + lastPaste->text;
        lines << line;
    }
    lines << QStringLiteral("End of context. The task and the text to work on follow.");
    return lines.join(QLatin1Char('\n'));
}

QString ActionContext::logSummary() const {
    QStringList parts;
    if (frontmostApp) parts << QStringLiteral("frontmost app");
    if (!recentClips.isEmpty()) {
        const auto n = recentClips.size();
        parts << QString::number(n) + QStringLiteral(" recent clip") + (n == 1 ? QString() : QStringLiteral("s"));
    }
    if (lastPaste) parts << QStringLiteral("last paste");
    return parts.isEmpty() ? QStringLiteral("empty") : parts.join(QStringLiteral(", "));
}

QString ActionContext::condense(const QString& text, int limit) {
    if (limit <= 0) return {};
    // Only a bounded prefix is read, so a huge clip costs no more than a short one.
    const qsizetype readLimit = limit > std::numeric_limits<int>::max() / 4 ? std::numeric_limits<qsizetype>::max() / 2
                                                                           : qsizetype(limit) * 4;
    const std::u32string prefix = TextUtil::prefixCharacters(text, readLimit).toStdU32String();

    QStringList pieces;
    std::u32string current;
    for (char32_t c : prefix) {
        if (TextUtil::isWhitespaceOrNewline(c)) {
            if (!current.empty()) pieces << QString::fromStdU32String(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) pieces << QString::fromStdU32String(current);
    const QString joined = pieces.join(QLatin1Char(' '));

    if (TextUtil::characterCount(joined) <= limit) return joined;
    return TextUtil::trimmedWhitespaceAndNewlines(TextUtil::prefixCharacters(joined, limit)) + QChar(0x2026);
}
