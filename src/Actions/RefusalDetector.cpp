#include "Actions/RefusalDetector.h"

#include "Platform/TextUtil.h"

namespace RefusalDetector {

namespace {

constexpr qsizetype kMaxOutputCharacters = 400;
constexpr qsizetype kHeadCharacters = 240;

QString normalised(const QString& text) {
    QString out = text.toLower();
    out.remove(QChar(0x0027));
    out.remove(QChar(0x2019));
    return out;
}

}  // namespace

const QStringList& markers() {
    static const QStringList list{
        QStringLiteral("im sorry"),
        QStringLiteral("i am sorry"),
        QStringLiteral("i apologize"),
        QStringLiteral("i cant assist"),
        QStringLiteral("i cannot assist"),
        QStringLiteral("i cant help with"),
        QStringLiteral("i cannot help with"),
        QStringLiteral("im unable to"),
        QStringLiteral("i am unable to"),
        QStringLiteral("as an ai"),
        QStringLiteral("as an llm"),
        QStringLiteral("as a language model"),
        QStringLiteral("against my guidelines"),
        QStringLiteral("cant fulfill this request"),
        QStringLiteral("cannot fulfill this request"),
    };
    return list;
}

bool isRefusal(const QString& output, const QString& input) {
    if (TextUtil::characterCount(output) > kMaxOutputCharacters) return false;
    const QString head = normalised(TextUtil::prefixCharacters(output, kHeadCharacters));
    const QString in = normalised(input);
    for (const QString& marker : markers()) {
        if (head.contains(marker) && !in.contains(marker)) return true;
    }
    return false;
}

}  // namespace RefusalDetector
