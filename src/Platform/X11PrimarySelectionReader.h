#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// Reads another program's PRIMARY selection as text on a connection and a thread of its own,
// so a slow or stuck owner never holds up the event loop. Each read has a deadline.
class X11PrimarySelectionReader final : public QObject {
public:
    explicit X11PrimarySelectionReader(QObject* parent = nullptr) : QObject(parent) {}

    // Biggest selection taken, in bytes; the rest of a bigger one is not read.
    static constexpr qsizetype kMaxBytes = 16 * 1024 * 1024;

    // `done` runs on this object's thread with the text, or nothing when there is no selection,
    // it is not text or the owner did not answer within `deadlineMs`. Never when this object
    // is gone by then.
    void readPrimaryText(int deadlineMs, std::function<void(std::optional<QString>)> done);

    // The read itself, blocking for at most `deadlineMs` (called on the reader thread).
    static std::optional<QString> readPrimaryTextNow(int deadlineMs);
};
