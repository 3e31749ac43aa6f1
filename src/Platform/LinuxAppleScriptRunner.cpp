#include "Platform/LinuxAppleScriptRunner.h"

QString LinuxAppleScriptRunner::unavailableSentence() {
    return QStringLiteral(
        "Notes, TextEdit and Reminders are macOS apps that can't be reached on Linux — choose a folder, a file "
        "or a note app as this action's destination instead");
}

QString LinuxAppleScriptRunner::dictationUnavailableSentence() {
    return QStringLiteral(
        "Notes is a macOS app that can't be reached on Linux — copy the transcript, or save it as a clip or as a "
        "file instead");
}

AppleScriptRunner::Outcome LinuxAppleScriptRunner::run(const QString&) {
    Outcome outcome;
    outcome.error = ScriptError{std::nullopt, unavailableSentence(), std::nullopt};
    return outcome;
}
