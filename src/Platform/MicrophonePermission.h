#pragma once

#include <qcoro/qcorotask.h>

// Access to the microphone. The Linux desktop asks nobody (LinuxMicrophonePermission grants it);
// the interface keeps the prompt and the refusal for the doubles that exercise them.
class MicrophonePermission {
public:
    enum class Status { undetermined, granted, denied };

    virtual ~MicrophonePermission() = default;
    virtual Status status() const = 0;
    // Asks the user when undetermined; true when granted.
    virtual QCoro::Task<bool> request() = 0;
};
