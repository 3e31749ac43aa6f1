#pragma once

#include "Platform/CloudFolder.h"

// A plain local folder, "$HOME/Quillory Sync", which any folder-sync tool the user picks
// carries to the phone. Its files are always downloaded.
class LinuxCloudFolder final : public CloudFolder {
public:
    static constexpr const char* kFolderName = "Quillory Sync";

    std::optional<QString> syncFolder() const override;
    QString unavailableReason() const override;
    DownloadStatus downloadStatus(const QString&) override { return DownloadStatus::none; }
    void startDownloading(const QString&) override {}
    QString write(const FolderHandle& folder, const QString& name, const QByteArray& bytes) override;
    bool remove(const FolderHandle& folder, const QString& name) override;
};
