#include "Actions/HeadlessActionRun.h"

#include "Base/TextUtil.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace HeadlessActionRun {

namespace {

// Full Unicode case folding, so "STRASSE" finds "Straße".
bool sameIgnoringCase(const QString& a, const QString& b) {
    const icu::UnicodeString ua(reinterpret_cast<const UChar*>(a.utf16()), int32_t(a.size()));
    const icu::UnicodeString ub(reinterpret_cast<const UChar*>(b.utf16()), int32_t(b.size()));
    return ua.caseCompare(ub, U_FOLD_CASE_DEFAULT) == 0;
}

Plan reject(QString message) { return {Plan::Kind::reject, std::nullopt, std::nullopt, std::move(message)}; }

}  // namespace

QString AutoRunBlocker::reason() const {
    if (kind == Kind::needsLanguage) return QStringLiteral("needs a language choice");
    switch (blocker.kind) {
    case Blocker::Kind::delivers: return QStringLiteral("delivers to ") + blocker.destination;
    case Blocker::Kind::imageChained: return QStringLiteral("runs on images");
    case Blocker::Kind::smartAction: return QStringLiteral("is a smart action");
    }
    return {};
}

std::optional<TextAction> resolve(const QString& reference, const QList<TextAction>& actions) {
    const QString ref = TextUtil::trimmedWhitespaceAndNewlines(reference);
    if (ref.isEmpty()) return std::nullopt;
    for (const TextAction& a : actions)
        if (sameIgnoringCase(a.id, ref)) return a;
    const QString customID = QStringLiteral("custom-") + ref;
    for (const TextAction& a : actions)
        if (sameIgnoringCase(a.id, customID)) return a;
    for (const TextAction& a : actions)
        if (sameIgnoringCase(a.title, ref)) return a;
    return std::nullopt;
}

std::optional<AutoRunBlocker> autoRunBlocker(const TextAction& action) {
    using K = Blocker::Kind;
    if (action.imageSource) return AutoRunBlocker{AutoRunBlocker::Kind::blocked, {K::imageChained, {}}};
    if (action.envelope) return AutoRunBlocker{AutoRunBlocker::Kind::blocked, {K::smartAction, {}}};
    if (action.destination)
        return AutoRunBlocker{AutoRunBlocker::Kind::blocked, {K::delivers, *action.destination}};
    if (action.languages) return AutoRunBlocker{AutoRunBlocker::Kind::needsLanguage, {K::delivers, {}}};
    return std::nullopt;
}

QList<TextAction> autoRunnableActions(const QList<TextAction>& actions) {
    QList<TextAction> out;
    for (const TextAction& a : actions)
        if (!autoRunBlocker(a)) out << a;
    return out;
}

LanguageCheck languageCheck(const TextAction& action, const std::optional<QString>& requested) {
    if (!action.languages || action.languages->isEmpty()) return {LanguageCheck::Kind::ready, std::nullopt, {}};
    const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(requested.value_or(QString()));
    if (trimmed.isEmpty()) return {LanguageCheck::Kind::missing, std::nullopt, *action.languages};
    return {LanguageCheck::Kind::ready, trimmed, {}};
}

Plan plan(const std::optional<QString>& reference, const std::optional<QString>& language,
          const QList<TextAction>& actions) {
    if (!reference || reference->isEmpty()) return reject(QStringLiteral("Missing required argument: action_id"));
    const auto action = resolve(*reference, actions);
    if (!action)
        return reject(QStringLiteral("No action matches \"") + *reference
                      + QStringLiteral("\". Built-in ids: fix, organize, translate, clean-link, plain-text. Custom "
                                       "action ids and names come from list_custom_actions."));
    if (action->imageSource)
        return reject(QStringLiteral("This action runs on images from the screenshot flow, not on text clips."));
    if (action->envelope)
        return reject(QStringLiteral("This is a smart action that performs a command in an app (open, play, "
                                     "search\u2026) \u2014 it can only run from the Quillory popup, not through AI "
                                     "Tools."));
    if (action->destination)
        return reject(QStringLiteral("This action delivers its result to \"") + *action->destination
                      + QStringLiteral("\" \u2014 it can only run from the Quillory popup, not through AI Tools."));
    const LanguageCheck check = languageCheck(*action, language);
    if (check.kind == LanguageCheck::Kind::missing)
        return reject(action->title + QStringLiteral(" needs a language \u2014 pass language, e.g. ")
                      + check.choices.join(QStringLiteral(", ")) + QLatin1Char('.'));
    return {Plan::Kind::run, action, check.language, {}};
}

}  // namespace HeadlessActionRun
