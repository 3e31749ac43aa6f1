#pragma once

#include "support/EventLoopUtil.h"
#include "support/TestPaths.h"

#include <QByteArray>
#include <QProcess>

namespace testing_support {

// Starts a program that takes the clipboard and never answers for it (a frozen browser or
// editor); true once it says the clipboard is its own.
inline bool startHungClipboardOwner(QProcess& owner) {
    owner.start(hungClipboardOwnerProgram(), {});
    if (!owner.waitForStarted(5000)) return false;
    QByteArray said;
    return spinUntil([&] {
        said += owner.readAllStandardOutput();
        return said.contains("owning\n");
    }, 10000);
}

}  // namespace testing_support
