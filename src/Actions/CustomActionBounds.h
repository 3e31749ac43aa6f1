#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What one custom action may hold, wherever it comes from (the builder, an imported file or
// link, an assistant over AI Tools): a longer name or text would only make every list that
// shows the actions slow, and no action needs it. Each text is counted twice, in characters
// as the user sees them and in UTF-16 units, since one character can hold any number of
// combining marks or joined emoji, and laying those out is what costs.
namespace CustomActionBounds {

inline constexpr qsizetype kMaxNameCharacters = 120;
inline constexpr qsizetype kMaxNameUnits = 480;
inline constexpr qsizetype kMaxTextCharacters = 20000;  // instructions, and a script's source
inline constexpr qsizetype kMaxTextUnits = 80000;
// How many custom actions there may be before an assistant can add no more.
inline constexpr qsizetype kMaxActionsFromAssistants = 500;

// The engines an action may be pinned to.
inline const QStringList kKnownEngines{QStringLiteral("apple"), QStringLiteral("mlx"), QStringLiteral("ollama")};

// The name as it is kept and counted: without white space and line breaks at either end.
QString storedName(const QString& name);

// The name as lists, questions and fields show it: itself when it is within the bounds, else
// cut to fit them with "…". A name from an older file may be far longer, and laying out a text
// walks all of it.
QString shownName(const QString& name);

// Why the action cannot be kept, as a sentence for the user or the assistant; nothing when it
// fits. The name is counted as given: callers pass the name they store.
std::optional<QString> problem(const QString& name, const QString& instructions, const std::optional<QString>& script);

// Why the engine cannot be kept; nothing for a known engine, an empty one or none.
std::optional<QString> engineProblem(const std::optional<QString>& engine);

}  // namespace CustomActionBounds
