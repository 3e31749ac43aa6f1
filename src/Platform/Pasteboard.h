#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

// Clipboard types as the program names them; the platform layer maps them to its own
// targets (X11 MIME targets on Linux).
namespace PasteboardType {
inline const QString string = QStringLiteral("public.utf8-plain-text");
inline const QString html = QStringLiteral("public.html");
inline const QString rtf = QStringLiteral("public.rtf");
inline const QString rtfd = QStringLiteral("com.apple.flat-rtfd");
inline const QString png = QStringLiteral("public.png");
inline const QString tiff = QStringLiteral("public.tiff");
inline const QString jpeg = QStringLiteral("public.jpeg");
inline const QString heic = QStringLiteral("public.heic");
inline const QString fileURL = QStringLiteral("public.file-url");
inline const QString url = QStringLiteral("public.url");
inline const QString appleURL = QStringLiteral("Apple URL pasteboard type");
inline const QString concealed = QStringLiteral("org.nspasteboard.ConcealedType");
inline const QString transient = QStringLiteral("org.nspasteboard.TransientType");
}  // namespace PasteboardType

// One declared type and its bytes, for a write.
struct PasteboardItem {
    QString type;
    QByteArray data;
};

// The general clipboard: its change count, its declared types and their data, and writes
// that replace the whole contents. Handed to whoever needs it; tests hand a double.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // Moves on every change of the contents, ours included.
    virtual qint64 changeCount() = 0;
    // The declared types in the program's names, in the owner's order; nothing when the
    // clipboard offers no type list at all.
    virtual std::optional<QStringList> types() = 0;
    // The bytes of one declared type; nothing when it is not declared or cannot be read.
    virtual std::optional<QByteArray> data(const QString& type) = 0;
    // The type's data as text; nothing when it is not declared or cannot be read.
    virtual std::optional<QString> string(const QString& type) = 0;
    // Replaces the contents with the items, declared in this order. True only when the
    // clipboard really holds them afterwards.
    virtual bool write(const QList<PasteboardItem>& items) = 0;

    // Whether the contents can be read now: `reading` while another program's new copy is still
    // being fetched from it, `ownerSilent` when the program that owns the clipboard did not
    // answer in time (the contents then read as nothing). Reads never wait either way.
    enum class ReadState { ready, reading, ownerSilent };
    virtual ReadState readState() const { return ReadState::ready; }

    // The PRIMARY selection, the copy of the terminals that copy by selecting. The read never
    // waits on the calling thread: `done` comes from the event loop with the selected text, or
    // nothing when there is none, it is not text or its owner did not answer within `deadlineMs`.
    virtual void readSelectionText(int deadlineMs, std::function<void(std::optional<QString>)> done) = 0;
    // Makes the text the PRIMARY selection (what those terminals paste); false when it is not.
    virtual bool writeSelectionText(const QString& text) = 0;

    // True when every change another program makes is told to the change listeners below, so
    // a watcher need not poll; false where the desktop gives no such notice.
    virtual bool announcesChanges() const { return false; }

    // Told on the main thread, from the event loop, when another program's copy changed the
    // contents (never inside a write of ours), so a watcher can look at once instead of at
    // its next poll. The owner may not answer reads yet. Returns an id for removeChangeListener.
    int addChangeListener(std::function<void()> listener) { return add(Kind::change, std::move(listener)); }
    // Told from inside each write of ours that moved the change count, where no read may
    // happen yet: a listener only takes note. A write without our marker (a screen capture)
    // is a copy like another program's. Returns an id for removeChangeListener.
    int addWriteListener(std::function<void()> listener) { return add(Kind::write, std::move(listener)); }
    void removeChangeListener(int id) {
        m_listeners.removeIf([id](const Listener& entry) { return entry.id == id; });
    }

protected:
    void notifyChanged() { notify(Kind::change); }
    void notifyWritten() { notify(Kind::write); }

private:
    enum class Kind { change, write };
    struct Listener {
        int id;
        Kind kind;
        std::function<void()> call;
    };
    int add(Kind kind, std::function<void()> listener) {
        m_listeners.append({++m_nextListener, kind, std::move(listener)});
        return m_nextListener;
    }
    void notify(Kind kind) {
        const auto listeners = m_listeners;  // a listener may remove itself
        for (const Listener& entry : listeners)
            if (entry.kind == kind) entry.call();
    }

    QList<Listener> m_listeners;
    int m_nextListener = 0;
};
