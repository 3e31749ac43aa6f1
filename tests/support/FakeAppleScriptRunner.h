#pragma once

#include "Platform/AppleScriptRunner.h"

#include <QStringList>

// Records the scripts it is given and answers what the test set.
class FakeAppleScriptRunner final : public AppleScriptRunner {
public:
    std::optional<QString> unavailable;
    Outcome outcome;  // success unless the test sets an error
    QStringList sources;

    std::optional<QString> unavailableReason() const override { return unavailable; }
    std::optional<QString> dictationUnavailableReason() const override { return unavailable; }
    Outcome run(const QString& source) override {
        sources.append(source);
        return outcome;
    }
};

