#include "Clipboard/PasteboardWatcher.h"

#include "Clipboard/PasteboardInspector.h"
#include "Base/TextUtil.h"

namespace {
// Unforced hand-off checks act on every fifth poll: once a second.
constexpr qint64 kPollsPerRemoteCheck = 5;
}  // namespace

PasteboardWatcher::PasteboardWatcher(Pasteboard& pasteboard, Workspace& workspace, Clock& clock)
    : m_pasteboard(pasteboard), m_workspace(workspace), m_clock(clock), m_lastChangeCount(pasteboard.changeCount()) {}

PasteboardWatcher::~PasteboardWatcher() { stop(); }

void PasteboardWatcher::start() {
    if (m_running) return;
    m_running = true;
    m_lastChangeCount = m_pasteboard.changeCount();  // what is there already is not a new copy
    m_changeListener = m_pasteboard.addChangeListener([this] { look(Road::notice); });
    m_pollOnDemand = m_pasteboard.announcesChanges();
    // The steady poll finds our own writes; a write without our marker (a screen capture) is
    // a copy, so without that poll the next one looks at each.
    if (m_pollOnDemand) m_writeListener = m_pasteboard.addWriteListener([this] { pollSoon(); });
    if (!m_pollOnDemand) {
        m_timer = m_clock.repeating(kPollInterval, [this] { tick(); });
    } else if (m_remoteWatchEnabled) {
        // A hand-off item already on the clipboard is probed as the steady poll would find it:
        // the first poll checks for one, and finding none ends the poll.
        pollSoon();
        m_remoteTick = kPollsPerRemoteCheck - 1;
    }
    // From here on a copy is a new one: the moment someone driving the program waits for.
    m_logger.info(QStringLiteral("Watching the clipboard from change %1").arg(m_lastChangeCount));
}

void PasteboardWatcher::stop() {
    m_running = false;
    m_timer.reset();
    for (int* listener : {&m_changeListener, &m_writeListener}) {
        if (*listener) m_pasteboard.removeChangeListener(*listener);
        *listener = 0;
    }
}

void PasteboardWatcher::pollSoon() {
    if (!m_running || m_timer) return;
    m_remoteTick = 0;  // a hand-off item seen now is probed again a second later
    m_timer = m_clock.repeating(kPollInterval, [this] { tick(); });
}

bool PasteboardWatcher::pollStillNeeded() {
    if (!m_pollOnDemand) return true;
    if (m_pasteboard.changeCount() != m_lastChangeCount) return true;  // a change still to be read
    return m_remoteWatchEnabled && m_remoteItemProbed;
}

void PasteboardWatcher::tick() {
    if (m_remoteWatchEnabled) checkRemoteHandoff(false);
    look(Road::poll);
    if (m_timer && !pollStillNeeded()) m_timer.reset();
}

void PasteboardWatcher::look(Road road) {
    // A notice inside a look (a callback that spins the event loop) is left to the next poll.
    if (m_looking) {
        if (road == Road::notice) pollSoon();
        return;
    }
    const qint64 count = m_pasteboard.changeCount();
    if (count == m_lastChangeCount) return;
    m_looking = true;
    const qint64 before = m_lastChangeCount;
    m_lastChangeCount = count;
    const bool reported = lookAt(count);
    m_looking = false;
    // The notice comes the moment the new owner takes the clipboard, which may not answer yet:
    // a change found unreadable then is read again by the next poll.
    if (!reported && road == Road::notice && m_lastChangeCount == count) {
        m_lastChangeCount = before;
        pollSoon();
    }
}

bool PasteboardWatcher::lookAt(qint64 count) {

    if (m_remoteWatchEnabled) {
        const auto types = m_pasteboard.types();
        if (types && types->contains(remoteMarker)) {
            m_logger.info(QStringLiteral("Remote item bumped changeCount to %1 — probing hand-off").arg(count));
            checkRemoteHandoff(true);
            if (m_remoteItemProbed) pollSoon();  // the hand-off probes on the poll's clock from here
            return true;
        }
    }

    if (PasteboardInspector::imageOutranksText(m_pasteboard)) {
        if (auto image = PasteboardInspector::currentImageEvent(m_pasteboard, m_workspace, m_clock)) {
            reportImage(*image);
            return true;
        }
    }

    auto event = PasteboardInspector::currentTextEvent(m_pasteboard, m_workspace, m_clock);
    if (!event) {
        auto image = PasteboardInspector::currentImageEvent(m_pasteboard, m_workspace, m_clock);
        if (image) reportImage(*image);
        return image.has_value();
    }
    // A copy that landed while reading was read on the retry: it is handled with this event.
    m_lastChangeCount = std::max(m_lastChangeCount, event->changeCount);
    m_logger.info(QStringLiteral("Copy event: %1 chars from %2")
                      .arg(TextUtil::characterCount(event->text))
                      .arg(event->sourceApp.value_or(QStringLiteral("unknown"))));
    Q_EMIT copied(*event);
    return true;
}

void PasteboardWatcher::reportImage(const ImageCopyEvent& event) {
    m_lastChangeCount = std::max(m_lastChangeCount, event.changeCount);
    m_logger.info(QStringLiteral("Image copy event: %1 KB").arg(event.pngData.size() / 1024));
    Q_EMIT imageCopied(event);
}

void PasteboardWatcher::checkRemoteHandoff(bool force) {
    if (!force) {
        ++m_remoteTick;
        if (m_remoteTick % kPollsPerRemoteCheck != 0) return;
    }
    // The change count is a local counter: while it stands where a check found no remote item,
    // the next check would find none either, so the idle poll reads nothing else.
    const qint64 cc = m_pasteboard.changeCount();
    if (!force && m_noRemoteItemAt == cc) return;
    const auto types = m_pasteboard.types();
    if (!types || !types->contains(remoteMarker)) {
        m_handoff = RemoteHandoff();
        m_noRemoteItemAt = cc;
        m_remoteItemProbed = false;
        return;
    }
    m_noRemoteItemAt.reset();
    // Given up on: only a new change count, which comes with its own look, makes it worth a read.
    if (m_handoff.readAttempts >= RemoteHandoff::kMaxAttempts && m_handoff.pendingChangeCount == cc) {
        m_remoteItemProbed = false;
        return;
    }

    const auto event = PasteboardInspector::currentTextEvent(m_pasteboard, m_workspace, m_clock);
    RemoteHandoff::Probe probe;
    probe.markerPresent = true;
    probe.changeCount = cc;
    if (event) probe.text = event->text;
    probe.changeCountAfterRead = event ? event->changeCount : cc;

    const auto decision = m_handoff.decide(probe);
    using Kind = RemoteHandoff::Decision::Kind;
    m_remoteItemProbed = decision.kind != Kind::gaveUp && decision.kind != Kind::ignore;
    switch (decision.kind) {
    case Kind::deliver:
        if (event) {
            m_lastChangeCount = m_pasteboard.changeCount();
            m_logger.info(QStringLiteral("iPhone hand-off: %1 chars from a nearby device — flavors [%2]")
                              .arg(TextUtil::characterCount(event->text))
                              .arg(flavors(types)));
            Q_EMIT remoteCopied(*event);
        }
        break;
    case Kind::waiting:
        if (decision.attempts == 1)
            m_logger.info(QStringLiteral("iPhone hand-off: remote item present, no readable payload yet — flavors [%1]")
                              .arg(flavors(types)));
        break;
    case Kind::gaveUp:
        m_logger.error(QStringLiteral("iPhone hand-off: no readable text after %1 probes; leaving this item alone — flavors [%2]")
                           .arg(decision.attempts)
                           .arg(flavors(types)));
        break;
    case Kind::ignore:
    case Kind::duplicate:
        break;
    }
}

QString PasteboardWatcher::flavors(const std::optional<QStringList>& types) const {
    return types ? types->join(QStringLiteral(", ")) : QString();
}
