#pragma once

// Whether the screen has a compositing manager: only then do see-through pixels of a window
// show what lies behind it. Without one they show black, so windows draw opaque instead.
class DesktopCompositor {
public:
    virtual ~DesktopCompositor() = default;

    // Asked when a window is about to show; the answer may change while the program runs.
    virtual bool isCompositing() const = 0;
};
