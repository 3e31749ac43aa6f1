#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class DesktopCompositor;

// What a row of a built-in action shows beside its title: the guide's short phrase and its
// one-sentence summary (the row's tooltip).
struct PopupRowGuide {
    QString subtitle;
    QString summary;
};

// What the popup's views take from the rest of the program; every member but the clock has a
// default.
struct PopupViewOptions {
    // Delays the fields' focus; required by the views with a text field.
    Clock* clock = nullptr;
    // The prompt key's label for the "Prompt…" row (default: popupPromptKeyLabel()).
    std::optional<QString> promptKeyLabel;
    // Whether the prompt key works now; the row shows its key only then (default: it does).
    std::function<bool()> promptKeyWorks;
    // The built-in action guide (default: no entries, so rows have no subtitle or tooltip).
    std::function<std::optional<PopupRowGuide>(const QString& actionID)> guide;
    // Opens a result link with the desktop's handler (the popup's owner hands the workspace's;
    // without it the row only closes the popup).
    std::function<void(const QUrl&)> openURL;
    // Fades new content in when the phase changes kind (tests and screenshots turn it off).
    bool animated = true;
    // Asked as the popup shows: with a compositing manager the frame has see-through rounded
    // corners, without one it draws opaque with square corners. None: the rounded frame (views
    // drawn into images).
    std::shared_ptr<const DesktopCompositor> compositor;
};

// The prompt key's label (key id "cmd-p"), drawn by the shared key-label function: "Ctrl+P" on Linux.
QString popupPromptKeyLabel();
