#pragma once

#include "Platform/Pasteboard.h"

#include <QHash>
#include <QSet>

#include <functional>

// A scripted clipboard: tests set the declared types and their data, and read back writes.
class FakePasteboard final : public Pasteboard {
public:
    qint64 count = 0;
    std::optional<QStringList> declared = QStringList();  // nothing: no type list at all
    QHash<QString, QByteArray> contents;
    QSet<QString> unreadable;          // declared, but reading them fails
    bool refuseWrites = false;         // the clipboard does not take our writes
    QList<QList<PasteboardItem>> writes;
    int stringReads = 0;
    int typeReads = 0;
    std::function<void()> onStringRead;  // runs during every text read (e.g. another copy lands)
    bool announces = false;              // every copy of another program comes with announceChange()
    ReadState state = ReadState::ready;  // e.g. an owner that does not answer

    // Replaces the contents the way another program's copy does: the change count moves.
    void copy(const QList<PasteboardItem>& items) {
        declared = QStringList();
        contents.clear();
        unreadable.clear();
        for (const auto& item : items) {
            declared->append(item.type);
            contents.insert(item.type, item.data);
        }
        ++count;
    }
    void copyText(const QString& text) { copy({{PasteboardType::string, text.toUtf8()}}); }
    // The desktop's change notice for the copy just made (the X11 layer sends it from the event loop).
    void announceChange() { notifyChanged(); }

    bool announcesChanges() const override { return announces; }
    ReadState readState() const override { return state; }
    qint64 changeCount() override { return count; }
    std::optional<QStringList> types() override {
        ++typeReads;
        return declared;
    }
    std::optional<QByteArray> data(const QString& type) override {
        if (!declared || !declared->contains(type) || unreadable.contains(type) || !contents.contains(type))
            return std::nullopt;
        return contents.value(type);
    }
    std::optional<QString> string(const QString& type) override {
        ++stringReads;
        auto bytes = data(type);
        if (onStringRead) onStringRead();
        if (!bytes) return std::nullopt;
        return QString::fromUtf8(*bytes);
    }
    // PRIMARY: what a read hands back (nothing: no selection), and the texts written to it.
    std::optional<QString> selection;
    QStringList selectionWrites;
    int selectionReads = 0;
    void readSelectionText(int, std::function<void(std::optional<QString>)> done) override {
        ++selectionReads;
        done(selection);
    }
    bool writeSelectionText(const QString& text) override {
        selectionWrites.append(text);
        if (refuseWrites) return false;
        selection = text;
        return true;
    }
    bool write(const QList<PasteboardItem>& items) override {
        writes.append(items);
        if (refuseWrites) return false;
        copy(items);
        notifyWritten();
        return true;
    }
};

