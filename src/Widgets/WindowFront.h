#pragma once

class QWidget;

// Bringing one of the program's own windows back to the user, and telling whether it is in
// front of them. A window the window manager minimised stays minimised in Qt's eyes even when it
// is hidden and shown again, and a plain show() maps it iconic: nothing appears.
class WindowFront {
public:
    // Lifts a minimised state (a maximised one stays), shows, raises and asks for the focus.
    static void bringBack(QWidget& window);
    // Visible and not minimised: what "the window is open" means for every rule that asks.
    static bool isShown(const QWidget* window);
    // Moves the window to the middle of the primary screen's free area, frame included (so call
    // it once the frame is known); stays put when there is no screen.
    static void centreOnPrimaryScreen(QWidget& window);
};
