#pragma once

#include "Platform/Logger.h"
#include "Platform/Pasteboard.h"
#include "Platform/X11PrimarySelectionReader.h"
#include "Platform/X11SelectionReader.h"

#include <QObject>

#include <functional>
#include <memory>

class QClipboard;
class QMimeData;

// The CLIPBOARD selection (PRIMARY only for the terminals that copy by
// selecting, through an X11PrimarySelectionReader). Our own writes go through QClipboard; another
// program's copy is fetched by an X11SelectionReader on its own thread, and reads answer from
// the last copy it handed over, so no read waits on another program. X11 has no change count,
// so this keeps its own: raised when a new copy of another program has been read, and on every
// write of ours. Main thread only.
// Without XFixes (or without X) the copy is read through QClipboard when Qt tells of it.
class X11Pasteboard final : public QObject, public Pasteboard {
    Q_OBJECT
public:
    explicit X11Pasteboard(QClipboard* clipboard, QObject* parent = nullptr);
    ~X11Pasteboard() override;

    // Qt hears of other programs' copies through the XFixes extension; without it the
    // clipboard has to be polled.
    bool announcesChanges() const override { return m_announcesChanges; }
    qint64 changeCount() override { return m_changeCount; }
    ReadState readState() const override { return m_readState; }
    std::optional<QStringList> types() override;
    std::optional<QByteArray> data(const QString& type) override;
    std::optional<QString> string(const QString& type) override;
    bool write(const QList<PasteboardItem>& items) override;
    void readSelectionText(int deadlineMs, std::function<void(std::optional<QString>)> done) override {
        m_primaryReader.readPrimaryText(deadlineMs, std::move(done));
    }
    bool writeSelectionText(const QString& text) override;

    // The program's types for a list of X11 targets. `read` fetches a target's bytes; it is
    // asked only for the password-manager hint and for link lists (files or web links).
    static QStringList typesForTargets(const QStringList& targets,
                                       const std::function<std::optional<QByteArray>(const QString&)>& read);
    // The X11 targets that carry a program type, preferred first.
    static QStringList targetsForType(const QString& type);

    static constexpr const char* kPasswordManagerHint = "x-kde-passwordManagerHint";
    // How long a read waits for the owner's next sign of life before it is given up.
    static constexpr double kReadDeadlineSeconds = 2.0;
    // Replaced contents larger than this are released on another thread.
    static constexpr qsizetype kReleaseElsewhereBytes = 1 << 20;

private:
    void contentsChanged();
    void snapshotRead(const SelectionSnapshot& snapshot);
    // What a copy made through Qt holds: our own writes, and the copies Qt tells of where
    // there is no reader.
    static SelectionSnapshot snapshotOf(const QMimeData& mime);
    void replaceContents(SelectionSnapshot snapshot);

    QClipboard* m_clipboard;
    std::unique_ptr<X11SelectionReader> m_reader;  // absent without X or XFixes
    SelectionSnapshot m_contents;
    qint64 m_changeCount = 0;
    ReadState m_readState = ReadState::ready;
    quint32 m_silentOwnerLogged = 0;
    bool m_writing = false;
    bool m_announcesChanges = false;
    std::optional<std::optional<QStringList>> m_typesCache;  // for the current change count
    Logger m_logger{QStringLiteral("pasteboard")};
    X11PrimarySelectionReader m_primaryReader;
};
