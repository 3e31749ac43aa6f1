#include "Actions/CustomActionBounds.h"

#include "Base/TextUtil.h"

#include <QLocale>

namespace CustomActionBounds {

namespace {

enum class Over { no, characters, units };

// Counting characters walks the whole text; a text of no more UTF-16 units than the limit
// cannot hold more characters, so the common case never walks, and a text past its unit
// bound is refused before it is walked.
Over over(const QString& text, qsizetype characters, qsizetype units) {
    if (text.size() > characters && TextUtil::characterCount(text.left(units + 1)) > characters) return Over::characters;
    return text.size() > units ? Over::units : Over::no;
}

QString number(qsizetype n) { return QLocale(QLocale::English).toString(n); }

std::optional<QString> sentence(Over over, const QString& what, qsizetype characters, qsizetype units) {
    const QString verb = what == QLatin1String("instructions") ? QStringLiteral("are") : QStringLiteral("is");
    const QString start = QStringLiteral("The %1 %2 too long: a custom action’s %1 can have at most ").arg(what, verb);
    if (over == Over::characters) return start + number(characters) + QStringLiteral(" characters.");
    if (over == Over::units)
        return start + number(units) +
               QStringLiteral(" UTF-16 units (a character with accents or joined emoji takes several).");
    return std::nullopt;
}

}  // namespace

QString storedName(const QString& name) { return TextUtil::trimmedWhitespaceAndNewlines(name); }

QString shownName(const QString& name) {
    if (over(name, kMaxNameCharacters, kMaxNameUnits) == Over::no) return name;
    // One character less, so that the mark fits as well.
    return TextUtil::elidedCharacters(name, kMaxNameCharacters - 1);
}

std::optional<QString> problem(const QString& name, const QString& instructions, const std::optional<QString>& script) {
    if (auto refused = sentence(over(name, kMaxNameCharacters, kMaxNameUnits), QStringLiteral("name"), kMaxNameCharacters,
                                kMaxNameUnits))
        return refused;
    if (auto refused = sentence(over(instructions, kMaxTextCharacters, kMaxTextUnits), QStringLiteral("instructions"),
                                kMaxTextCharacters, kMaxTextUnits))
        return refused;
    if (script)
        return sentence(over(*script, kMaxTextCharacters, kMaxTextUnits), QStringLiteral("script"), kMaxTextCharacters,
                        kMaxTextUnits);
    return std::nullopt;
}

std::optional<QString> engineProblem(const std::optional<QString>& engine) {
    if (!engine || engine->isEmpty() || kKnownEngines.contains(*engine)) return std::nullopt;
    // The value is the caller's own and can be any length: it is not repeated back.
    return QStringLiteral("No engine of that name: an action can be pinned to %1, or to none to follow the global setting.")
        .arg(QStringLiteral("\"apple\", \"mlx\" or \"ollama\""));
}

}  // namespace CustomActionBounds
