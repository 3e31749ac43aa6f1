#pragma once

#include "Base/Clock.h"
#include "Platform/FolderHandle.h"
#include "Platform/Logger.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class CloudFolder;
class UserDefaults;
class Workspace;

// Text between this computer and the phone through the sync folder: text files the phone
// drops into "Send to Mac" are read every 3 s and handed on; action results are written into
// "From Mac", of which the newest 50 ".txt" files are kept. The folders are made only while
// phone sync is on, and are opened without following links: a folder that is a link or belongs
// to another user stops sync, and problem() says why. An inbox file is taken once it has stayed
// the same for 2 s and no process holds it open for writing. Runs on the main thread.
class PhoneSyncManager : public QObject {
    Q_OBJECT
public:
    static constexpr double kPollSeconds = 3.0;
    static constexpr int kOutboxLimit = 50;
    static constexpr qint64 kMaxInboxBytes = 1048576;
    static constexpr int kMaxNameBytes = 200;
    static constexpr double kSettleSeconds = 2.0;
    static inline const QString kInboxName = QStringLiteral("Send to Mac");
    static inline const QString kOutboxName = QStringLiteral("From Mac");
    static inline const QString kHelpFileName = QStringLiteral("How to use Quillory Sync.txt");
    static const QString kHelpText;

    // Gets each non-empty received text; answers whether it was kept (recorded or taken by an
    // action). A text nobody kept leaves its file in the inbox.
    using TextReceiver = std::function<bool(const QString&)>;

    // The workspace opens the shared folder for the user.
    PhoneSyncManager(CloudFolder& cloud, Clock& clock, UserDefaults& defaults, Workspace& workspace,
                     TextReceiver receiveText);
    ~PhoneSyncManager() override;

    // Runs while "phoneSyncEnabled" is on and the sync folder's place exists; stops otherwise.
    void applyState();
    void stop();
    void openFolder();
    void publishResult(const QString& text, const QString& actionTitle, const QDateTime& date);

    bool isAvailable() const;
    bool isPolling() const { return bool(m_pollTimer); }
    std::optional<QString> syncFolder() const;
    std::optional<QString> inboxPath() const;
    std::optional<QString> outboxPath() const;
    // Why sync stopped by itself, in one sentence for the user; nothing while it may run. Cleared
    // by the next applyState().
    const std::optional<QString>& problem() const { return m_problem; }

    // One look at the inbox (the poll's step).
    void scanInbox();
    // "<stamp> — <title> — <snippet>" as a file name: no control characters or characters
    // that file names or sync tools refuse, at most 200 UTF-8 bytes.
    static QString resultBasename(const QString& actionTitle, const QString& text, const QDateTime& date);

Q_SIGNALS:
    // problem() changed.
    void problemChanged();

private:
    // The sync folder and its two folders, each invalid when it is missing or refused.
    struct Folders {
        FolderHandle root, inbox, outbox;
        bool refused = false;  // one is a link or another user's: sync has stopped
    };
    // What an inbox file looked like when last seen, and since when it has looked so.
    struct Sighting {
        struct stat info {};
        QDateTime since;
    };

    void start();
    Folders ensureFolders();
    // Opens the folders, making them first when `make`; a refused one becomes the problem.
    Folders openFolders(bool make);
    bool accept(FolderHandle::Failure failure, const QString& shownPath, const QString& name, bool make);
    void setProblem(const std::optional<QString>& problem);
    // Whether the file has looked the same for kSettleSeconds (recording it when not).
    bool hasSettled(const QString& name, const struct stat& info);
    void ingest(const FolderHandle& inbox, const QString& name);
    // Logs once that a file in the inbox could not be read, and passes it by until it changes.
    void leaveUnread(const QString& key, const QString& name);
    void pruneOutbox(const FolderHandle& outbox);
    UserDefaults& defaults() const;

    CloudFolder& m_cloud;
    const TextReceiver m_receiveText;
    Clock& m_clock;
    UserDefaults& m_defaults;
    Workspace& m_workspace;
    Logger m_logger{QStringLiteral("phonesync")};
    std::unique_ptr<ClockTimer> m_pollTimer;
    QSet<QString> m_ingested;  // inbox files read in this run, by name and modification time
    QSet<QString> m_refused;   // inbox entries logged as refused, by the same key
    QHash<QString, Sighting> m_sightings;  // inbox files waiting to settle, by name
    std::optional<QString> m_problem;
};
