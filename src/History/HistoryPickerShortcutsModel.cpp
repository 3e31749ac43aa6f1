#include "History/HistoryPickerShortcutsModel.h"

#include "Clipboard/ClipboardHistoryStore.h"

#include <algorithm>

HistoryPickerShortcutsModel::HistoryPickerShortcutsModel(ClipboardHistoryStore& store) : m_store(store) {}

bool HistoryPickerShortcutsModel::hasShortcuts() const {
    const auto& items = m_store.items();
    return std::any_of(items.begin(), items.end(), [](const ClipItem& c) { return c.shortcut.has_value(); });
}

void HistoryPickerShortcutsModel::togglePin(const ClipItem& clip) {
    m_store.togglePin(clip.id);
    if (!clip.pinned) m_assigningFor = clip;
    else if (clip.shortcut) m_store.setShortcut(std::nullopt, clip.id);
}

bool HistoryPickerShortcutsModel::takeLetter(int key, const QString& characters) {
    if (!m_assigningFor) return false;
    const ClipItem clip = *m_assigningFor;
    m_assigningFor.reset();
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) return true;
    const auto letter = ClipboardHistoryStore::normalizedShortcut(characters);
    if (!letter) return false;
    m_store.setShortcut(letter, clip.id);
    return true;
}

std::optional<ClipItem> HistoryPickerShortcutsModel::takeAwaitedKey(int key, const QString& characters) {
    m_awaiting = false;
    if (key == Qt::Key_Escape) return std::nullopt;
    return m_store.itemForShortcut(characters);
}
