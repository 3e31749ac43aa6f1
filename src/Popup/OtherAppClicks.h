#pragma once

#include "Platform/MouseClickWatch.h"
#include "Popup/PopupClickMonitor.h"

#include <functional>
#include <memory>

// Turns the session's click watch into the popup's watch of clicks in other programs. A click
// on one of Quillory's own windows is left out: the popup's in-app watch decides on those
// (its own panel and file dialogs keep it open).
class OtherAppClicks {
public:
    using Watcher = PopupClickMonitor::OtherAppWatch;
    // Whether a click at this screen position (device pixels) lands on a window of ours.
    using OwnWindowAt = std::function<bool(QPoint)>;

    // Both are required; the program's own test is isOwnWindowAt.
    static Watcher watcher(std::shared_ptr<MouseClickWatch> clicks, OwnWindowAt ownWindowAt);
    // Whether one of Quillory's visible top-level windows is at this position.
    static bool isOwnWindowAt(QPoint devicePosition);
};
