#pragma once

#include <QString>

#include <optional>

// What one custom action may hold, wherever it comes from (the builder, an imported file or
// link, an assistant over AI Tools): a longer name or text would only make every list that
// shows the actions slow, and no action needs it.
namespace CustomActionBounds {

inline constexpr qsizetype kMaxNameCharacters = 120;  // after trimming white space and line breaks
inline constexpr qsizetype kMaxTextCharacters = 20000;  // instructions, and a script's source
// How many custom actions there may be before an assistant can add no more.
inline constexpr qsizetype kMaxActionsFromAssistants = 500;

// Why the action cannot be kept, as a sentence for the user or the assistant; nothing when it fits.
std::optional<QString> problem(const QString& name, const QString& instructions, const std::optional<QString>& script);

}  // namespace CustomActionBounds
