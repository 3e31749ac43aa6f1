#include "Providers/RefusalDetector.h"

#include "Base/TextUtil.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>

namespace RefusalDetector {

namespace {

constexpr qsizetype kMaxOutputCharacters = 400;
constexpr qsizetype kHeadCharacters = 240;

// Code-unit offset just past the first `count` characters, or -1 when the text has fewer.
// Walks only as far as needed, so a long reply costs no more than a short one.
qsizetype offsetAfterCharacters(const QString& text, qsizetype count) {
    if (count == 0) return 0;
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) it.reset();
        return it;
    }();
    if (!iterator) {
        // No break iterator: the slower exact path.
        if (TextUtil::characterCount(text) < count) return -1;
        return TextUtil::prefixCharacters(text, count).size();
    }
    const icu::UnicodeString alias(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    iterator->setText(alias);
    iterator->first();
    qsizetype position = 0;
    for (qsizetype i = 0; i < count && position >= 0; ++i) {
        const int32_t next = iterator->next();
        position = next == icu::BreakIterator::DONE ? -1 : next;
    }
    // The iterator keeps a reference to the text; leave it on one that outlives this call.
    static const icu::UnicodeString empty;
    iterator->setText(empty);
    return position;
}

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
    // More than the limit: the text goes on after its first limit-plus-one characters.
    const qsizetype pastLimit = output.size() > kMaxOutputCharacters ? offsetAfterCharacters(output, kMaxOutputCharacters + 1) : -1;
    if (pastLimit >= 0) return false;
    const qsizetype headEnd = offsetAfterCharacters(output, kHeadCharacters);
    const QString head = normalised(headEnd < 0 ? output : output.left(headEnd));
    const QString in = normalised(input);
    for (const QString& marker : markers()) {
        if (head.contains(marker) && !in.contains(marker)) return true;
    }
    return false;
}

}  // namespace RefusalDetector
