#pragma once

// Whether this process may read the screen. The X server asks nobody (the Linux form always
// grants); the interface keeps the refusal for the doubles that exercise it.
class ScreenRecordingPermission {
public:
    virtual ~ScreenRecordingPermission() = default;
    virtual bool isGranted() = 0;
    // Lets the desktop ask the user; the answer counts from the next start.
    virtual void request() = 0;
};

class LinuxScreenRecordingPermission final : public ScreenRecordingPermission {
public:
    bool isGranted() override { return true; }
    void request() override {}
};
