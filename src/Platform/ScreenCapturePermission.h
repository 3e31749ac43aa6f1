#pragma once

#include <QString>

// Permission to read the screen's pixels (region capture). An X11 desktop asks nobody: every
// client may read the screen, so LinuxScreenCapturePermission grants it; the interface keeps
// the refusal for the doubles that exercise it.
class ScreenCapturePermission {
public:
    virtual ~ScreenCapturePermission() = default;
    virtual bool isGranted() const = 0;
    // Asks for the permission; an empty string when granted, else what the user must do.
    virtual QString request() = 0;
};

class LinuxScreenCapturePermission final : public ScreenCapturePermission {
public:
    bool isGranted() const override { return true; }
    QString request() override { return {}; }
};
