#pragma once

#include "Clipboard/CopyEvent.h"
#include "Clipboard/RemoteHandoff.h"
#include "Images/ImageCopyEvent.h"
#include "Platform/Clock.h"
#include "Platform/Logger.h"
#include "Platform/Pasteboard.h"

#include <functional>
#include <memory>

// Polls the clipboard's change count five times a second and reports each new copy: text
// through onCopy, images through onImageCopy, and text handed over from a nearby device
// through onRemoteCopy. Callbacks run synchronously on the main thread, inside the poll.
class PasteboardWatcher {
public:
    explicit PasteboardWatcher(Pasteboard& pasteboard = Pasteboard::general(), Clock& clock = Clock::system());

    static inline const QString remoteMarker = QStringLiteral("com.apple.is-remote-clipboard");
    static constexpr double kPollInterval = 0.2;

    // Begins polling from the current change count; does nothing while already polling.
    void start();
    // Stops polling (the timer is dropped); a later start() begins again from the then current count.
    void stop() { timer.reset(); }
    bool isRunning() const { return timer != nullptr; }

    std::function<void(const CopyEvent&)> onCopy;
    std::function<void(const ImageCopyEvent&)> onImageCopy;
    std::function<void(const CopyEvent&)> onRemoteCopy;
    bool remoteWatchEnabled = false;

    qint64 lastChangeCount() const { return m_lastChangeCount; }
    // After a write of our own that must not be reported (the tour's demonstration copy).
    void setLastChangeCount(qint64 count) { m_lastChangeCount = count; }
    const RemoteHandoff& handoff() const { return m_handoff; }

    std::unique_ptr<ClockTimer> timer;

private:
    void tick();
    void checkRemoteHandoff(bool force);
    void reportImage(const ImageCopyEvent& event);
    QString flavors(const std::optional<QStringList>& types) const;

    Pasteboard& m_pasteboard;
    Clock& m_clock;
    Logger m_logger{QStringLiteral("watcher")};
    qint64 m_lastChangeCount = 0;
    RemoteHandoff m_handoff;
    qint64 m_remoteTick = 0;
};
