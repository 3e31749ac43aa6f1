#pragma once

#include "Platform/AudioInput.h"

// The sound input (Qt Multimedia over the sound server, QtAudioInput) is built as a module of
// its own, "quillory-audio.so", beside the program or in its libexec folder, and opened at the
// first dictation: a session that never dictates does not map Qt Multimedia and the sound
// server's client and codec libraries it brings.
namespace AudioInputModule {

// The module's file name, and where the running program finds it.
inline constexpr const char* kFileName = "quillory-audio.so";
QString defaultPath();

// Makes inputs from the module at `path`, opened at the first call. When it cannot be opened
// the factory gives no input (which dictation reports as a sound module to reinstall) and the
// log says why.
AudioInputFactory factory(const QString& path);

}  // namespace AudioInputModule

// The one function the module exports: a new input, owned by the caller.
extern "C" AudioInput* quillory_make_audio_input();
