#pragma once

#include "Platform/PcmAudio.h"

#include <QString>

#include <functional>
#include <memory>

// The default sound input. Made, started and stopped on one thread (the dictation pipeline's
// queue); captured buffers reach the tap on the capture thread.
class AudioInput {
public:
    virtual ~AudioInput() = default;

    // The device's own format; no channels when there is no input device.
    virtual PcmFormat inputFormat() = 0;
    // Begins capture in inputFormat(); an empty string on success, else the reason.
    virtual QString start(std::function<void(const PcmBuffer&)> tap) = 0;
    virtual void stop() = 0;
};

// Makes the input; nothing when the sound module that provides it could not be loaded.
using AudioInputFactory = std::function<std::unique_ptr<AudioInput>()>;
