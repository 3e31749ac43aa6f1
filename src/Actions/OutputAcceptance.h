#pragma once

#include <QString>

#include <optional>

struct TextAction;

// Whether an engine's reply counts as an action's result. Every road that runs a prompt on an
// engine (the popup's run, its retry in two parts, the assistants' runs, the desktop's service
// entries) judges replies here, so a reply one of them takes is never refused by another.
namespace OutputAcceptance {

// What an action asks of a reply: its length against the copied text's, whether it must differ
// from it, and whether no text at all is a result.
struct Rules {
    std::optional<double> minRatio;
    std::optional<double> maxRatio;
    bool mustDiffer = false;
    bool allowsEmpty = false;
};
Rules rulesOf(const TextAction& action);

enum class Verdict { accepted, empty, refused, tooShort, tooLong, unchanged };

// A trimmed reply against the copied text; the first rule it breaks, in the order of the
// enumeration.
Verdict judge(const QString& output, const QString& input, const Rules& rules);
// Only the length rules, for a result counted or joined apart from its parts.
Verdict judgeLength(qsizetype outputCharacters, qsizetype inputCharacters, const Rules& rules);
// Whether a reply repeats the copied text with only letter case or accents changed; texts of
// up to 25 characters are never judged so.
bool repeatsInput(const QString& output, const QString& input);

}  // namespace OutputAcceptance
