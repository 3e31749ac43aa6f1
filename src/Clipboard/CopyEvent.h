#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// One text copy seen on the clipboard.
struct CopyEvent {
    // Over this many user-perceived characters a copy is too long for the actions.
    static constexpr qsizetype kTooLongCharacters = 8000;

    QString text;                           // exactly as read, not trimmed
    qint64 changeCount = 0;                 // the clipboard's change count that goes with `text`
    std::optional<QString> sourceApp;       // display name of the frontmost application
    std::optional<QString> sourceBundleID;  // its desktop-file id
    QDateTime timestamp;
    bool isTooLong = false;
    bool hasRichText = false;
};
