#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

struct ClipItem;
struct LastPaste;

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

    // The program in front, as the context names it.
    struct Frontmost {
        std::optional<QString> name;
        std::optional<QString> bundleID;
    };
    // The context of a copy from what the program knows at that moment: the newest three
    // other clips, the last synthesized paste and the program in front, withholding whatever
    // belongs to an excluded program.
    static ActionContext build(const QString& input, const QList<ClipItem>& clips, const Frontmost& frontmost,
                               const std::optional<LastPaste>& lastPaste, bool historyRecording,
                               const QString& ownBundleID, const std::optional<QString>& ownAppName,
                               const std::function<bool(const QString&)>& isExcluded);

    bool operator==(const ActionContext&) const = default;
};
