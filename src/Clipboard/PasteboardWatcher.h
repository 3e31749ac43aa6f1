#pragma once

#include "Clipboard/CopyEvent.h"
#include "Clipboard/RemoteHandoff.h"
#include "Images/ImageCopyEvent.h"
#include "Base/Clock.h"
#include "Platform/Logger.h"
#include "Platform/Pasteboard.h"
#include "Platform/Workspace.h"

#include <QObject>

#include <optional>
#include <memory>

// Reports each new copy: text through copied, images through imageCopied, and text handed over
// from a nearby device through remoteCopied. Where the clipboard tells every change of another
// program, the watcher looks when told and its poll runs only while something needs another
// look (a change unreadable at its notice, a write of ours, a hand-off item being probed), so
// nothing wakes the program at rest; elsewhere it polls the change count five times a second.
// The signals are emitted on the main thread, inside the poll or the notice.
class PasteboardWatcher : public QObject {
    Q_OBJECT
public:
    // The workspace names each copy's source program.
    PasteboardWatcher(Pasteboard& pasteboard, Workspace& workspace, Clock& clock);
    ~PasteboardWatcher();
    PasteboardWatcher(const PasteboardWatcher&) = delete;
    PasteboardWatcher& operator=(const PasteboardWatcher&) = delete;

    static inline const QString remoteMarker = QStringLiteral("com.apple.is-remote-clipboard");
    static constexpr double kPollInterval = 0.2;

    // Begins watching from the current change count; does nothing while already watching.
    void start();
    // Stops polling and listening; a later start() begins again from the then current count.
    void stop();
    bool isRunning() const { return m_running; }
    // Whether the poll's timer is armed now.
    bool isPolling() const { return m_timer != nullptr; }

    // Whether another device's handoff is watched for too (off until the roads turn it on).
    void setRemoteWatchEnabled(bool enabled) { m_remoteWatchEnabled = enabled; }

    qint64 lastChangeCount() const { return m_lastChangeCount; }
    // After a write of our own that must not be reported (the tour's demonstration copy).
    void setLastChangeCount(qint64 count) { m_lastChangeCount = count; }
    const RemoteHandoff& handoff() const { return m_handoff; }

Q_SIGNALS:
    void copied(const CopyEvent& event);
    void imageCopied(const ImageCopyEvent& event);
    void remoteCopied(const CopyEvent& event);

private:
    enum class Road { poll, notice };
    void tick();
    // Arms the poll where it runs only on demand; a no-op while it is armed.
    void pollSoon();
    bool pollStillNeeded();
    void look(Road road);
    // Reads the change and reports it; false when it held nothing to report.
    bool lookAt(qint64 count);
    void checkRemoteHandoff(bool force);
    void reportImage(const ImageCopyEvent& event);
    QString flavors(const std::optional<QStringList>& types) const;

    Pasteboard& m_pasteboard;
    Workspace& m_workspace;
    Clock& m_clock;
    Logger m_logger{QStringLiteral("watcher")};
    qint64 m_lastChangeCount = 0;
    RemoteHandoff m_handoff;
    qint64 m_remoteTick = 0;
    std::optional<qint64> m_noRemoteItemAt;  // the change count at which a check found no remote item
    bool m_remoteItemProbed = false;         // a hand-off item stays on the clipboard and is read again
    std::unique_ptr<ClockTimer> m_timer;
    bool m_running = false;
    bool m_pollOnDemand = false;  // the clipboard announces every change: no poll at rest
    int m_changeListener = 0;
    int m_writeListener = 0;
    bool m_looking = false;
    bool m_remoteWatchEnabled = false;
};
