#pragma once

#include <QImage>
#include <QString>

#include <functional>

// The interactive screenshot tool: shows the screens, lets the user drag a rectangle and gives
// that part of the screen at full pixel resolution.
class RegionSelector {
public:
    struct Outcome {
        enum class Kind { selected, cancelled, failed };
        Kind kind = Kind::cancelled;
        QImage image;    // when selected
        QString reason;  // when failed: why the screen could not be read
    };

    virtual ~RegionSelector() = default;
    // Main thread; returns at once. `done` runs once on the main thread, after the tool is gone
    // from the screen.
    virtual void select(std::function<void(Outcome)> done) = 0;
};
