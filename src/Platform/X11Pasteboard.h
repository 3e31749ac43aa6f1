#pragma once

#include "Platform/Pasteboard.h"
#include "Platform/X11SelectionReader.h"

#include <QObject>

#include <functional>

class QClipboard;
class QMimeData;

// The CLIPBOARD selection through QClipboard (PRIMARY only for the terminals that copy by
// selecting). X11 has no change count,
// so this keeps its own: raised on every QClipboard::dataChanged and on every write of ours.
// Reads go to the owning program through the event loop and may block briefly; main thread only.
class X11Pasteboard final : public QObject, public Pasteboard {
    Q_OBJECT
public:
    explicit X11Pasteboard(QClipboard* clipboard, QObject* parent = nullptr);

    // Qt hears of other programs' copies through the XFixes extension; without it the
    // clipboard has to be polled.
    bool announcesChanges() const override { return m_announcesChanges; }
    qint64 changeCount() override { return m_changeCount; }
    std::optional<QStringList> types() override;
    std::optional<QByteArray> data(const QString& type) override;
    std::optional<QString> string(const QString& type) override;
    bool write(const QList<PasteboardItem>& items) override;
    void readSelectionText(int deadlineMs, std::function<void(std::optional<QString>)> done) override {
        m_selectionReader.readPrimaryText(deadlineMs, std::move(done));
    }
    bool writeSelectionText(const QString& text) override;

    // The program's types for a list of X11 targets. `read` fetches a target's bytes; it is
    // asked only for the password-manager hint and for link lists (files or web links).
    static QStringList typesForTargets(const QStringList& targets,
                                       const std::function<std::optional<QByteArray>(const QString&)>& read);
    // The X11 targets that carry a program type, preferred first.
    static QStringList targetsForType(const QString& type);

    static constexpr const char* kPasswordManagerHint = "x-kde-passwordManagerHint";

private:
    void contentsChanged();
    const QMimeData* current() const;
    QStringList declaredTargets() const;

    QClipboard* m_clipboard;
    qint64 m_changeCount = 0;
    bool m_writing = false;
    bool m_announcesChanges = false;
    std::optional<std::optional<QStringList>> m_typesCache;  // for the current change count
    X11SelectionReader m_selectionReader;
};
