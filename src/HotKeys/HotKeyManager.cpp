#include "HotKeys/HotKeyManager.h"
#include "Base/Required.h"

#include "Platform/GlobalHotKeys.h"
#include "Platform/StoredSettings.h"

#include <stdexcept>

HotKeyManager::HotKeyManager(GlobalHotKeys& keys, PassThrough passesThrough, QObject* parent)
    : QObject(parent), m_keys(keys), m_passesThrough(std::move(passesThrough)) {
    required(m_passesThrough, "hot-key pass-through rule");
}

HotKeyManager::~HotKeyManager() {
    // The combinations are let go with their listener.
    for (const Entry& entry : std::as_const(m_entries)) m_keys.ungrab(entry.chord);
}

bool HotKeyManager::passesThrough(const KeyChord& chord) {
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        if (it->chord == chord) return m_passesThrough(ID(it.key()), chord);
    return false;
}

QString HotKeyManager::settingsKey(ID id) {
    switch (id) {
    case ID::capture: return StoredSettings::Key::captureHotKey;
    case ID::history: return StoredSettings::Key::historyHotKey;
    case ID::override: return StoredSettings::Key::overrideHotKey;
    case ID::dictate: return StoredSettings::Key::dictateHotKey;
    }
    return {};
}

QString HotKeyManager::defaultOptionID(ID id) { return StoredSettings::fallback(settingsKey(id)).toString(); }

bool HotKeyManager::registerHotKey(ID id, const HotKeyOption& option, std::function<void()> action,
                                   std::function<void()> onRelease) {
    const KeyChord chord = option.chord();
    if (chord.key == 0) return false;
    const quint32 raw = quint32(id);
    auto existing = m_entries.find(raw);
    if (existing != m_entries.end() && existing->chord == chord) {
        // Same combination again: it stays grabbed; only what it runs changes.
        existing->action = std::move(action);
        existing->onRelease = std::move(onRelease);
        existing->optionID = option.id;
        return true;
    }
    if (m_keys.grab(chord, *this) != GlobalHotKeys::GrabResult::Grabbed) return false;
    if (existing != m_entries.end()) m_keys.ungrab(existing->chord);
    m_entries.insert(raw, Entry{chord, option.id, std::move(action), std::move(onRelease)});
    return true;
}

void HotKeyManager::unregister(ID id) {
    const auto it = m_entries.find(quint32(id));
    if (it == m_entries.end()) return;
    m_keys.ungrab(it->chord);
    m_entries.erase(it);
}

std::optional<QString> HotKeyManager::registeredOptionID(ID id) const {
    const auto it = m_entries.constFind(quint32(id));
    if (it == m_entries.constEnd()) return std::nullopt;
    return it->optionID;
}

void HotKeyManager::hotKey(const KeyChord& chord, bool pressed) {
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (!(it->chord == chord)) continue;
        // Copies: an action may re-register hot keys while it runs.
        if (pressed) {
            if (auto action = it->action) action();
        } else if (auto release = it->onRelease) {
            release();
        }
        return;
    }
}
