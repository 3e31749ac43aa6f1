#pragma once

#include "Platform/Logger.h"
#include "Platform/Pasteboard.h"
#include "Platform/RegionSelector.h"

#include <functional>
#include <memory>
#include <vector>

// A screenshot of a region straight onto the clipboard. The image goes there as a PNG like any
// user's copy (no own-write marker), so it reaches the copy road and the history.
class ScreenCapturer {
public:
    enum class Result {
        finished,  // the tool has ended; a selected region is on the clipboard
        failed,    // the screen or the clipboard let us down; `reason` says which
    };
    using Completion = std::function<void(Result, const QString& reason)>;

    ScreenCapturer(RegionSelector& selector, Pasteboard& pasteboard);
    ~ScreenCapturer();

    // Main thread; returns at once. The completion runs once, on the main thread. A capture
    // asked for while the tool shows ends with that one.
    void run(Completion completion);
    bool isSelecting() const { return !m_waiting.empty(); }

private:
    void finish(RegionSelector::Outcome outcome);

    RegionSelector& m_selector;
    Pasteboard& m_pasteboard;
    std::vector<Completion> m_waiting;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    Logger m_log{QStringLiteral("capture")};
};
