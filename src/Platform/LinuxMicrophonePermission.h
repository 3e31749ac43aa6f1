#pragma once

#include "Platform/MicrophonePermission.h"

// The Linux desktop asks nobody before a program opens the microphone.
class LinuxMicrophonePermission final : public MicrophonePermission {
public:
    Status status() const override { return Status::granted; }
    QCoro::Task<bool> request() override { co_return true; }
};
