#pragma once

#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

// A PulseAudio daemon of the test's own: its socket and state in a temporary folder, anonymous
// access, a null output and, as the default input, a pipe that the test writes raw audio into.
// PULSE_SERVER points this process at it. Stopped by its pid when the object goes.
class PrivatePulseAudio {
public:
    explicit PrivatePulseAudio(int sourceRate = 22050);
    ~PrivatePulseAudio();

    bool isRunning() const { return m_pid > 0; }
    QString error() const { return m_error; }
    QString server() const;

    // Plays a 16-bit mono WAV file (at the source rate) into the default input; false on failure.
    bool play(const QString& wavPath);

    // Points this process at a sound server that does not exist.
    static void useNoServer(const QString& folder);

private:
    QTemporaryDir m_dir;
    pid_t m_pid = -1;
    int m_rate;
    QString m_error;
};
