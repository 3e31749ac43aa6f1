#include "Platform/LinuxAppleScriptRunner.h"

QString LinuxAppleScriptRunner::unavailableSentence() {
    return QStringLiteral(
        "Notes, TextEdit and Reminders are macOS apps that can't be reached on Linux — choose a folder, a file "
        "or a note app as this action's destination instead");
}

AppleScriptRunner::Outcome LinuxAppleScriptRunner::run(const QString&) {
    Outcome outcome;
    outcome.error = ScriptError{std::nullopt, unavailableSentence(), std::nullopt};
    return outcome;
}
