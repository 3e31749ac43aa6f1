#include "Platform/LinuxShortcutRunner.h"

QString LinuxShortcutRunner::unavailableSentence() {
    return QStringLiteral(
        "Shortcuts is a macOS app that doesn't exist on Linux — choose a folder, a file, a webhook or a note app as "
        "this action's destination instead");
}

QCoro::Task<std::optional<QString>> LinuxShortcutRunner::run(QString, QString) {
    co_return unavailableSentence();
}
