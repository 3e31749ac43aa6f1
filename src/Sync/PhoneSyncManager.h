#pragma once

#include "Platform/Logger.h"

#include <QDateTime>
#include <QString>

#include <functional>

// The phone exchange through a synced cloud folder. Linux has no iCloud Drive, so the inbox is
// never polled and results are not published; openFolder() says so in the log.
class PhoneSyncManager {
public:
    static inline const QString kUnavailableMessage =
        QStringLiteral("Phone sync needs iCloud Drive, which isn’t available on Linux");

    std::function<void(const QString&)> onReceiveText;

    // Starts or stops the inbox polling from "phoneSyncEnabled" and the cloud folder's presence.
    void applyState();
    void stop() { m_polling = false; }
    void openFolder();
    void publishResult(const QString& text, const QString& actionTitle, const QDateTime& date);

    bool isPolling() const { return m_polling; }
    static bool cloudDriveAvailable() { return false; }

private:
    Logger m_log{QStringLiteral("phonesync")};
    bool m_polling = false;
};
