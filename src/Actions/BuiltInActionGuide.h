#pragma once

#include "Actions/TextAction.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// What the five built-in actions do, in words for the user, and their output checks as
// plain sentences.
namespace BuiltInActionGuide {

struct Entry {
    QString id;
    QString subtitle;
    QString summary;
    QStringList notes;
    bool operator==(const Entry&) const = default;
};

// The entry of one of the five built-in ids (exact match); none for any other id.
std::optional<Entry> entry(const QString& id);
// The action's title, followed by " — " and the guide's subtitle when the action has an entry:
// how the settings menus name an action.
QString menuTitle(const TextAction& action);
// The action's length and identity checks as sentences, in that order.
QStringList guardRails(const TextAction& action);

}  // namespace BuiltInActionGuide

// Making a custom action out of a built-in one, and keeping custom names apart from the
// built-in ones (a built-in action wins every lookup by name).
namespace BuiltInActionFork {

// Why the action cannot be forked (it has no prompt to tailor), or none.
std::optional<QString> blocker(const TextAction& action);
// The message for a name that is a built-in action's title (ignoring case and the white space
// around it), or none.
std::optional<QString> nameProblem(const QString& name, const QStringList& builtInTitles);
// Each name trimmed of white space and line breaks and lower-cased.
QSet<QString> folded(const QStringList& names);
// The name, or the name followed by " 2", " 3", … : the first whose lower-case form is not taken.
QString unique(const QString& name, const QSet<QString>& taken);
// An imported action's name that clashes with no built-in title and no existing name: unchanged
// when it does not, else trimmed, with " (imported)", made unique against the existing names and
// the titles (both compared trimmed and ignoring case).
QString disambiguated(const QString& name, const QStringList& builtInTitles, const QStringList& existingNames);
// The default name of a fork of the built-in action with this title: "My " and the title, made
// unique against the existing custom action names.
QString forkName(const QString& builtInTitle, const QStringList& existingNames);

}  // namespace BuiltInActionFork
