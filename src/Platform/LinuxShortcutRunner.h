#pragma once

#include "Platform/ShortcutRunner.h"

// The Shortcuts tool does not exist on Linux: every run fails with a sentence the user can act on.
class LinuxShortcutRunner final : public ShortcutRunner {
public:
    static QString unavailableSentence();
    QCoro::Task<std::optional<QString>> run(QString name, QString input) override;
};
