#pragma once

#include <QString>

#include <optional>

// Turns what the user typed ("downloads", "~/Pictures/shots", "tax papers 2024") into an
// existing folder: a path, a well-known folder, or a folder under home found by its name.
namespace FolderResolver {

// Where the well-known names point; a folder the desktop does not define is left empty.
struct Places {
    QString home;
    QString temp;
    std::optional<QString> downloads, desktop, documents, pictures, videos, music;

    // This user's XDG folders, home and temporary folder.
    // Read afresh each time, so a folder the user just set up is found.
    static Places forCurrentUser();
};

std::optional<QString> resolve(const QString& phrase, const Places& places);

// Lower-cased, with everything but letters and numbers removed: "Project-Notes" → "projectnotes".
QString compact(const QString& text);

}  // namespace FolderResolver
