#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class FolderHandle;

// The folder that a sync service carries between this computer and the user's phone.
class CloudFolder {
public:
    enum class DownloadStatus { none, notCurrent, current };

    virtual ~CloudFolder() = default;

    // The sync folder, present only while the place it lives in exists.
    virtual std::optional<QString> syncFolder() const = 0;
    // Why there is no sync folder now, in one sentence for the user.
    virtual QString unavailableReason() const {
        return QStringLiteral("The sync folder isn’t available on this computer.");
    }
    // Whether a file's local copy is the current version; none for a file the service does
    // not manage.
    virtual DownloadStatus downloadStatus(const QString& path) = 0;
    // Asks the service to fetch the local copy of an item; returns at once.
    virtual void startDownloading(const QString& path) = 0;
    // Writes a whole file into an open folder so that no reader (nor the sync service) sees half
    // of it; an empty string on success, else why not.
    virtual QString write(const FolderHandle& folder, const QString& name, const QByteArray& bytes) = 0;
    // Deletes a file of an open folder (never what a link points to); false when it could not.
    virtual bool remove(const FolderHandle& folder, const QString& name) = 0;
};
