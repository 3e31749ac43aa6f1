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

// Polls the clipboard's change count five times a second and reports each new copy: text
// through copied, images through imageCopied, and text handed over from a nearby device
// through remoteCopied. The clipboard's change notice makes it look at once as well; the poll
// stays as the fallback and as the clock of the hand-off probes. The signals are emitted on
// the main thread, inside the poll or the notice.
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

    // Begins polling from the current change count; does nothing while already polling.
    void start();
    // Stops polling and listening; a later start() begins again from the then current count.
    void stop();
    bool isRunning() const { return timer != nullptr; }

    bool remoteWatchEnabled = false;

    qint64 lastChangeCount() const { return m_lastChangeCount; }
    // After a write of our own that must not be reported (the tour's demonstration copy).
    void setLastChangeCount(qint64 count) { m_lastChangeCount = count; }
    const RemoteHandoff& handoff() const { return m_handoff; }

    std::unique_ptr<ClockTimer> timer;

Q_SIGNALS:
    void copied(const CopyEvent& event);
    void imageCopied(const ImageCopyEvent& event);
    void remoteCopied(const CopyEvent& event);

private:
    enum class Road { poll, notice };
    void tick();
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
    int m_changeListener = 0;
    bool m_looking = false;
};
