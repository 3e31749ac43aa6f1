#pragma once

#include "support/EventLoopUtil.h"
#include "support/TestPaths.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>
#include <ostream>

// xdotool's commands for a chord ("alt+c") typed as a hand types it: the keys go down in
// order and come up in the reverse order, the letter first. (xdotool's own "key alt+c" lets
// them up in the order they went down.)
inline QStringList handTypedChord(const QString& chord) {
    const QStringList keys = chord.split(QLatin1Char('+'));
    QStringList args;
    for (const QString& k : keys) args << QStringLiteral("keydown") << k;
    for (auto it = keys.crbegin(); it != keys.crend(); ++it) args << QStringLiteral("keyup") << *it;
    return args;
}

// The program the user types into, as a test sees it: the key-logging window of another
// process (tests/helpers/KeyLoggerWindow.cpp), with what it printed read back line by line.
class KeyLogger {
public:
    // `windowClass` is its WM_CLASS; `selection` what a Ctrl+C reaching it copies. As a
    // `terminal` it copies and pastes on Ctrl+Shift+C / V, and a Ctrl+C is an interrupt.
    explicit KeyLogger(const QString& windowClass = QStringLiteral("QuilloryKeyLogger"),
                       const QString& selection = QStringLiteral("logger selection"), bool terminal = false) {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(testing_support::keyLoggerProgram(),
                        {QStringLiteral("--class"), windowClass, QStringLiteral("--selection"), selection,
                         QStringLiteral("--terminal"), terminal ? QStringLiteral("yes") : QStringLiteral("no")});
    }
    ~KeyLogger() {
        m_process.closeWriteChannel();  // it ends when its input does
        if (!m_process.waitForFinished(3000)) m_process.kill();
        m_process.waitForFinished(3000);
    }

    // Waits until its window has the keyboard focus.
    bool waitUntilReady(int limitMs = 10000) { return waitForLine(QStringLiteral("ready"), limitMs); }

    // Every line printed so far.
    QStringList lines() {
        read();
        return m_lines;
    }
    // The key lines ("press c ctrl", "release Control_L ctrl", ...) printed after the mark.
    QStringList keys() {
        read();
        QStringList out;
        for (qsizetype i = m_mark; i < m_lines.size(); ++i)
            if (m_lines[i].startsWith(QLatin1String("press ")) || m_lines[i].startsWith(QLatin1String("release ")))
                out.append(m_lines[i]);
        return out;
    }
    // From here on, keys() starts afresh.
    void mark() { m_mark = lines().size(); }
    bool waitForKeys(qsizetype count, int limitMs = 10000) {
        return testing_support::spinUntil([&] { return keys().size() >= count; }, limitMs);
    }
    bool waitForLine(const QString& line, int limitMs = 10000) {
        return testing_support::spinUntil([&] { return lines().mid(m_mark).contains(line); }, limitMs);
    }
    // The first line after the mark that starts with the prefix, waited for; empty when none.
    QString waitForLineStarting(const QString& prefix, int limitMs = 10000) {
        QString found;
        testing_support::spinUntil([&] {
            for (const QString& l : lines().mid(m_mark))
                if (l.startsWith(prefix)) return !(found = l).isNull();
            return false;
        }, limitMs);
        return found;
    }
    // The keys the X server has down now, as keysym names.
    QStringList heldKeys() { return heldAnswer().value_or(QStringList{}); }
    // Likewise; none when the logger did not answer.
    std::optional<QStringList> heldAnswer() {
        const qsizetype before = lines().size();
        m_process.write("held\n");
        QString answer;
        const bool answered = testing_support::spinUntil([&] {
            for (const QString& l : lines().mid(before))
                if (l.startsWith(QLatin1String("held:"))) return !(answer = l).isNull();
            return false;
        }, 10000);
        if (!answered) return std::nullopt;
        return answer.mid(5).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    qint64 pid() const { return m_process.processId(); }
    // Everything it printed (focus changes included) and the keys the server has down, for a
    // failure's message; then what it printed while answering (a line that was late, not lost).
    std::string transcript() {
        const qsizetype before = lines().size();
        const QString all = lines().join(QLatin1Char('|'));
        const std::optional<QStringList> held = heldAnswer();
        return (all + QStringLiteral(" || held now: ") +
                (held ? held->join(QLatin1Char(' ')) : QStringLiteral("(the logger did not answer)")) +
                QStringLiteral(" || printed since: ") + lines().mid(before).join(QLatin1Char('|')))
            .toStdString();
    }

private:
    void read() {
        m_buffer += m_process.readAllStandardOutput();
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            m_lines.append(QString::fromUtf8(m_buffer.left(end)));
            m_buffer.remove(0, end + 1);
        }
    }

    QProcess m_process;
    QByteArray m_buffer;
    QStringList m_lines;
    qsizetype m_mark = 0;
};

// Key lines read as text in a failed comparison.
inline void PrintTo(const QStringList& lines, std::ostream* os) { *os << '[' << lines.join(QStringLiteral(" | ")).toStdString() << ']'; }
