#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The folder that a sync service carries between this computer and the user's phone.
class CloudFolder {
public:
    enum class DownloadStatus { none, notCurrent, current };

    virtual ~CloudFolder() = default;

    // The sync folder, present only while the place it lives in exists.
    virtual std::optional<QString> syncFolder() const = 0;
    // Whether a file's local copy is the current version; none for a file the service does
    // not manage.
    virtual DownloadStatus downloadStatus(const QString& path) = 0;
    // Asks the service to fetch the local copy of an item; returns at once.
    virtual void startDownloading(const QString& path) = 0;
    // Writes a whole file so that no reader (nor the sync service) sees half of it; an empty
    // string on success, else why not.
    virtual QString write(const QString& path, const QByteArray& bytes) = 0;
    // Deletes a file (never what a link points to); false when it could not.
    virtual bool remove(const QString& path) = 0;

    // The desktop's folder; tests install a double.
    static CloudFolder& shared();
    static void setShared(CloudFolder* folder);
};
