#include "Actions/CustomActionBounds.h"

#include "Base/TextUtil.h"

#include <QLocale>

namespace CustomActionBounds {

namespace {

// Counting characters walks the whole text; a text of no more UTF-16 units than the limit
// cannot hold more characters, so the common case never walks.
bool over(const QString& text, qsizetype limit) {
    return text.size() > limit && TextUtil::characterCount(text) > limit;
}

QString number(qsizetype n) { return QLocale(QLocale::English).toString(n); }

}  // namespace

std::optional<QString> problem(const QString& name, const QString& instructions, const std::optional<QString>& script) {
    if (over(TextUtil::trimmedWhitespaceAndNewlines(name), kMaxNameCharacters))
        return QStringLiteral("The name is too long: a custom action’s name can have at most %1 characters.")
            .arg(number(kMaxNameCharacters));
    if (over(instructions, kMaxTextCharacters))
        return QStringLiteral("The instructions are too long: a custom action’s instructions can have at most %1 characters.")
            .arg(number(kMaxTextCharacters));
    if (script && over(*script, kMaxTextCharacters))
        return QStringLiteral("The script is too long: a custom action’s script can have at most %1 characters.")
            .arg(number(kMaxTextCharacters));
    return std::nullopt;
}

}  // namespace CustomActionBounds
