#pragma once

#include "Popup/PopupPanel.h"

#include <QUrl>

#include <functional>
#include <memory>

class Clock;
class DesktopCompositor;
class PopupModel;
class QWidget;

// The popup's window as its controller receives it: the panel it drives and, when that panel is
// a Qt window, the widget whose clicks count as the popup's own (none for a panel without one).
struct PopupWindow {
    std::unique_ptr<PopupPanel> panel;
    QWidget* widget = nullptr;

    // The program's own: a KeylessPanel showing a PopupView over `model`, its built-in action
    // rows with the guide's subtitles, calling `onResize` after each change of its size.
    // `compositor` decides the frame's corners, `openURL` opens a result link, `popupKeysWork`
    // tells whether the prompt row shows its key.
    static PopupWindow keyless(PopupModel& model, std::function<void()> onResize, Clock& clock,
                               std::shared_ptr<const DesktopCompositor> compositor,
                               std::function<void(const QUrl&)> openURL, std::function<bool()> popupKeysWork);
};
