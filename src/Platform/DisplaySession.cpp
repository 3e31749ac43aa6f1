#include "Platform/DisplaySession.h"

const QString DisplaySession::waylandNotice = QStringLiteral(
    "This is a Wayland session, so Quillory runs on XWayland: copies made in Wayland programs reach the history "
    "only where the desktop shares its clipboard with XWayland, and the hot keys, the copy and paste triggers and "
    "the synthesized paste work only while an X11 window has the focus.");

bool DisplaySession::isWayland(const QProcessEnvironment& environment) {
    return environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland") ||
           !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
}

std::optional<QString> DisplaySession::pendingNotice() const {
    if (!m_wayland || m_noticeShown) return std::nullopt;
    return waylandNotice;
}
