#pragma once

#include <QString>

#include <optional>

// Compiles and runs an AppleScript source in-process, for the system apps (Notes, TextEdit,
// Reminders) that only take results that way. Handed to whoever needs it; tests hand a double.
class AppleScriptRunner {
public:
    // What a failed script reports: its error number, brief message and message, each optional.
    struct ScriptError {
        std::optional<int> number;
        std::optional<QString> briefMessage;
        std::optional<QString> message;
    };
    struct Outcome {
        bool built = true;                 // false: the source did not make a script object
        std::optional<ScriptError> error;  // set when running it failed
    };

    virtual ~AppleScriptRunner() = default;

    // Nothing where scripts can run, else a sentence telling the user what to do instead.
    virtual std::optional<QString> unavailableReason() const = 0;
    // The same for dictation's "Send to Notes", which points to dictation's other save choices.
    virtual std::optional<QString> dictationUnavailableReason() const = 0;
    // Runs synchronously until the target app has answered.
    virtual Outcome run(const QString& source) = 0;
};
