#pragma once

#include "Platform/AppleScriptRunner.h"

// Linux has no AppleScript and none of the apps it would talk to: every run fails with a
// sentence that points the user to a destination that works here.
class LinuxAppleScriptRunner final : public AppleScriptRunner {
public:
    static QString unavailableSentence();
    static QString dictationUnavailableSentence();

    std::optional<QString> unavailableReason() const override { return unavailableSentence(); }
    std::optional<QString> dictationUnavailableReason() const override { return dictationUnavailableSentence(); }
    Outcome run(const QString& source) override;
};
