#pragma once

#include <QList>
#include <QString>

#include <optional>

// What the user is doing right now, sent in front of the prompt of an action that asks for it.
// The provider has already condensed every text and name; rendering shortens nothing.
struct ActionContext {
    struct Clip {
        QString text;
        std::optional<QString> sourceApp;
        std::optional<QString> generatedBy;  // label of the action whose result this clip is
        bool operator==(const Clip&) const = default;
    };
    struct Paste {
        QString text;
        std::optional<QString> intoApp;
        std::optional<QString> intoBundleID;
        bool operator==(const Paste&) const = default;
    };

    std::optional<QString> frontmostApp;
    QList<Clip> recentClips;  // newest first
    std::optional<Paste> lastPaste;

    bool isEmpty() const { return !frontmostApp && recentClips.isEmpty() && !lastPaste; }

    // The block as one text; none for an empty context.
    std::optional<QString> render() const;
    // What the context holds, for the log (never its texts).
    QString logSummary() const;

    // One line of at most `limit` characters plus the ellipsis: runs of white space become one space.
    static QString condense(const QString& text, int limit);

    bool operator==(const ActionContext&) const = default;
};
