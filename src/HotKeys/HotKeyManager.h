#pragma once

#include "HotKeys/HotKeyOption.h"
#include "Platform/GlobalHotKeys.h"

#include <QHash>
#include <QObject>

#include <functional>
#include <optional>

// Owns the global hot-key registrations and calls the closures it was given when a hot key
// is pressed or released; it is the listener of every combination it grabs.
class HotKeyManager : public QObject, private GlobalHotKeys::Listener {
    Q_OBJECT
public:
    enum class ID : quint32 { capture = 1, history = 2, override = 3, dictate = 4 };

    // Asked on each press of a registered hot key: true hands the key on to the program in
    // front instead of running the hot key's action.
    using PassThrough = std::function<bool(ID id, const KeyChord& chord)>;

    HotKeyManager(GlobalHotKeys& keys, PassThrough passesThrough, QObject* parent = nullptr);
    ~HotKeyManager() override;

    // The settings key and default option id of each hot key.
    static QString settingsKey(ID id);
    static QString defaultOptionID(ID id);

    // Registers the option's combination for the id; true on success. The new combination is
    // grabbed before the old one is let go, so a refused change keeps the old hot key working.
    bool registerHotKey(ID id, const HotKeyOption& option, std::function<void()> action,
                        std::function<void()> onRelease = {});
    void unregister(ID id);
    // The option id registered for a hot key, when one is.
    std::optional<QString> registeredOptionID(ID id) const;

private:
    struct Entry {
        KeyChord chord;
        QString optionID;
        std::function<void()> action;
        std::function<void()> onRelease;
    };
    void hotKey(const KeyChord& chord, bool pressed) override;
    bool passesThrough(const KeyChord& chord) override;

    GlobalHotKeys& m_keys;
    const PassThrough m_passesThrough;
    QHash<quint32, Entry> m_entries;
};
