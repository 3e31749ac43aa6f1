#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <optional>
#include <thread>

// What the CLIPBOARD selection held at one change, as its owner gave it.
struct SelectionSnapshot {
    quint32 owner = 0;                  // the owning window; 0 when nobody owns the selection
    std::optional<QStringList> targets; // nothing: no owner, or it gave no target list
    QHash<QString, QByteArray> data;    // the bytes of the targets worth reading, as given
    std::optional<QString> text;        // the text target's bytes decoded, off the main thread
    bool ownerSilent = false;           // the owner did not answer within the deadline
    bool initial = false;               // what the selection held when reading began: no new copy
};

// Reads other programs' CLIPBOARD selection on a thread of its own, over an X connection of its
// own, so an owner that is slow or never answers holds up nobody. It hears of each new owner
// through XFixes, asks for the target list and for the targets worth reading, and gives up on a
// read when the owner has sent nothing for `deadlineSeconds`. A new owner ends the read under
// way; selections owned by our own Qt connection (ids in ownBase/ownMask) are never read.
// Its signals are emitted on the reader's thread; connected to objects of the main thread they
// arrive there through the event loop.
class X11SelectionReader : public QObject {
    Q_OBJECT
public:
    X11SelectionReader(quint32 ownBase, quint32 ownMask, double deadlineSeconds, QObject* parent = nullptr);
    ~X11SelectionReader() override;
    X11SelectionReader(const X11SelectionReader&) = delete;
    X11SelectionReader& operator=(const X11SelectionReader&) = delete;

    // Opens the connection and starts the thread; false without a display or without XFixes.
    bool start();

    // Which of the offered targets a snapshot carries the bytes of: the text (its best form),
    // rich text, link lists, the password-manager hint and the image (PNG first, else the others).
    static QStringList targetsWorthReading(const QStringList& targets);
    // The text a snapshot's data holds, from its best text target; nothing without one.
    static std::optional<QString> decodedText(const QHash<QString, QByteArray>& data);

Q_SIGNALS:
    // A new owner took the selection; its snapshot follows.
    void readStarted();
    void snapshotRead(const SelectionSnapshot& snapshot);

private:
    class Session;
    void run();

    quint32 m_ownBase;
    quint32 m_ownMask;
    double m_deadlineSeconds;
    Session* m_session = nullptr;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

Q_DECLARE_METATYPE(SelectionSnapshot)
