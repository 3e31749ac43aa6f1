#pragma once

#include "Providers/LLMProvider.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <variant>

class ScriptRunner;

// Turns plain-language instructions into a custom action: a script action (JavaScript
// `transform(input)`) for tasks ordinary code does reliably — a ready-made script for a known
// wording, or one a language model writes and the script runner accepts — and a prompt action
// for everything else. It only decides; the caller stores the result. At most three
// completions per decision: one classification and two generations.
class CustomActionBuilder {
public:
    struct Script {
        QString source;
        bool operator==(const Script&) const = default;
    };
    struct Prompt {
        bool operator==(const Prompt&) const = default;
    };
    using Kind = std::variant<Script, Prompt>;

    // One completion over the engine chain: instructions, prompt, temperature (none: the
    // engine's default) → the first usable text, or none.
    using Completion = std::function<QCoro::Task<std::optional<QString>>(QString, QString, std::optional<double>)>;

    // Over the given completion (none: no engine answers); scripts are checked by `scripts`.
    explicit CustomActionBuilder(const ScriptRunner& scripts, Completion complete = {});

    // The completion that asks the engines `engines` gives at the time of each question.
    static Completion askingEngines(std::function<EngineList()> engines);

    // The name plays no part in the decision.
    QCoro::Task<Kind> build(QString name, QString instructions) const;
    // A validated script for the instructions, or none.
    QCoro::Task<std::optional<QString>> makeScript(QString instructions) const;

    // The steps, for callers and tests.
    QCoro::Task<bool> isComputational(QString instructions) const;
    QCoro::Task<std::optional<QString>> generateScript(QString instructions, std::optional<QString> previousFailure,
                                                      bool resample) const;
    // Drops a leading fence line ("```js") and a closing fence line, then trims.
    static QString stripFences(const QString& reply);

    static const QString kClassifierInstructions;
    static const QString kClassifierPrompt;
    static const QString kScriptInstructions;
    static constexpr double kResampleTemperature = 0.9;

private:
    const ScriptRunner* m_scripts;  // a pointer, so the builder can be copied into a frame
    Completion m_complete;
};
