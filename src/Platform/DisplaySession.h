#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <optional>

// The desktop session the program was started in. Quillory speaks only X11: on a Wayland session
// it runs wholly on XWayland, and what that keeps of its features is told to the user once, in the
// first of the status menu and the tour's last page that shows.
class DisplaySession {
public:
    // A Wayland session: XDG_SESSION_TYPE is "wayland", or WAYLAND_DISPLAY is set.
    static bool isWayland(const QProcessEnvironment& environment);
    static const QString waylandNotice;

    explicit DisplaySession(bool wayland) : m_wayland(wayland) {}

    bool isWayland() const { return m_wayland; }
    // The notice while nobody has shown it; nothing on X11 and after it was shown.
    std::optional<QString> pendingNotice() const;
    void noticeShown() { m_noticeShown = true; }

private:
    bool m_wayland;
    bool m_noticeShown = false;
};
