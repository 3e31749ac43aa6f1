#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace testing_support {

// Speaks a sentence with espeak-ng into a WAV file and converts it with sox to the given rate,
// mono, 16-bit. Empty string when either tool fails.
inline QString makeSpokenRecording(const QString& folder, const QString& name, const QString& sentence,
                                   int rate = 22050, double padSeconds = 0.5) {
    const QString raw = folder + u'/' + name + QStringLiteral(".espeak.wav");
    const QString out = folder + u'/' + name + QStringLiteral(".wav");
    // The US voice, a little slower than its default: the recognizer's model is US English.
    if (QProcess::execute(QStringLiteral("espeak-ng"),
                          {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-s"), QStringLiteral("140"),
                           QStringLiteral("-w"), raw, sentence}) != 0)
        return {};
    // Silence around the speech, as a microphone would hear before and after the words.
    const QString pad = QString::number(padSeconds);
    if (QProcess::execute(QStringLiteral("sox"), {raw, QStringLiteral("-r"), QString::number(rate), QStringLiteral("-c"),
                                                   QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), out,
                                                   QStringLiteral("pad"), pad, pad}) != 0)
        return {};
    return out;
}

}  // namespace testing_support
