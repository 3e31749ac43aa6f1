#include "Actions/TextAction.h"

#include "Actions/LinkCleaner.h"
#include "Base/TextUtil.h"

bool TextAction::applies(const std::optional<CopyEvent>& event) const {
    // Plain text has nothing to strip; a link without tracking parameters has nothing to clean.
    if (stripsFormatting) return event.has_value() && event->hasRichText;
    if (cleansLink) return event.has_value() && LinkCleaner::clean(event->text).has_value();
    return true;
}

QString TextAction::followUpInstructions(const QString& base, const std::optional<QString>& origin) {
    const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(origin.value_or(QString()));
    if (trimmed.isEmpty()) return base;
    return base + QStringLiteral("\n\nThe provided text is the output of the user's previous ") + QLatin1Char('"') + trimmed
        + QLatin1Char('"') + QStringLiteral(" step. Treat the instruction as a follow-up that refines that result.");
}
