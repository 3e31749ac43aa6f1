#include "Actions/CodeFence.h"

#include "Base/TextUtil.h"

#include <QStringList>

namespace CodeFence {

namespace {

const QString kFence = QStringLiteral("```");

bool containsWhitespace(const QString& text) {
    for (char32_t c : text.toStdU32String())
        if (TextUtil::isWhitespaceOrNewline(c)) return true;
    return false;
}

}  // namespace

QString unwrap(const QString& reply) {
    const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(reply);
    const QStringList lines = trimmed.split(QLatin1Char('\n'));
    if (lines.size() < 2) return reply;

    const QString first = TextUtil::trimmedSpacesAndTabs(lines.first());
    const QString last = TextUtil::trimmedSpacesAndTabs(lines.last());
    if (!first.startsWith(kFence) || containsWhitespace(first.mid(kFence.size()))) return reply;
    if (last != kFence) return reply;

    int fenceLines = 0;
    for (const QString& line : lines)
        if (TextUtil::trimmedSpacesAndTabs(line).startsWith(kFence)) ++fenceLines;
    if (fenceLines != 2) return reply;

    return TextUtil::trimmedWhitespaceAndNewlines(lines.mid(1, lines.size() - 2).join(QLatin1Char('\n')));
}

}  // namespace CodeFence
