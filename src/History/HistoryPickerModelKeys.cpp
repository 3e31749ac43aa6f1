// The picker's keyboard commands: one step per family of keys, tried in order, and the
// commands they call.

#include "History/HistoryPickerModel.h"

#include "Clipboard/ClipboardHistoryStore.h"
#include "History/HistoryTypeFilter.h"
#include "Base/TextUtil.h"

#include <algorithm>

namespace {

bool isReturn(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }
bool isCommand(const HistoryPickerKey& press) { return press.modifiers.testFlag(Qt::ControlModifier); }
bool isShift(const HistoryPickerKey& press) { return press.modifiers.testFlag(Qt::ShiftModifier); }

}  // namespace

bool HistoryPickerModel::handleKey(const HistoryPickerKey& press) {
    activity();
    const bool handled = dispatchKey(press);
    react();
    return handled;
}

bool HistoryPickerModel::dispatchKey(const HistoryPickerKey& press) {
    // The order matters: a waiting shortcut letter, Tab's pick and the open chooser take keys
    // before any mode does, and the modes before the general keys.
    static constexpr KeyStep (HistoryPickerModel::*steps[])(const HistoryPickerKey&) = {
        &HistoryPickerModel::shortcutLetterKey, &HistoryPickerModel::awaitedShortcutKey,
        &HistoryPickerModel::chooserKey,        &HistoryPickerModel::stackKey,
        &HistoryPickerModel::groupArrowKey,     &HistoryPickerModel::upDownKey,
        &HistoryPickerModel::leftRightKey,      &HistoryPickerModel::escapeKey,
        &HistoryPickerModel::returnKey,         &HistoryPickerModel::backspaceKey,
        &HistoryPickerModel::modeKey,           &HistoryPickerModel::numberedPasteKey,
        &HistoryPickerModel::selectionCommandKey, &HistoryPickerModel::listShortcutKey,
    };
    for (const auto step : steps)
        if (const KeyStep handled = (this->*step)(press)) return *handled;
    return false;
}

void HistoryPickerModel::paste(const ClipItem& clip, bool plainOnly) {
    if (m_host.onPaste) m_host.onPaste(clip, plainOnly);
}

// A letter is being given to a clip just pinned; any other key ends the wait and goes on.
HistoryPickerModel::KeyStep HistoryPickerModel::shortcutLetterKey(const HistoryPickerKey& press) {
    if (!m_shortcuts.assigningFor() || !m_shortcuts.takeLetter(press.key, press.characters)) return std::nullopt;
    return true;
}

// Tab was pressed: this key picks the clip that carries it.
HistoryPickerModel::KeyStep HistoryPickerModel::awaitedShortcutKey(const HistoryPickerKey& press) {
    if (!m_shortcuts.awaiting()) return std::nullopt;
    if (const auto clip = m_shortcuts.takeAwaitedKey(press.key, press.characters)) paste(*clip, false);
    return true;
}

// The chooser is open: it takes every key.
HistoryPickerModel::KeyStep HistoryPickerModel::chooserKey(const HistoryPickerKey& press) {
    if (!m_chooser.isOpen()) return std::nullopt;
    if (press.key == Qt::Key_Up) moveActionSelection(-1);
    else if (press.key == Qt::Key_Down) moveActionSelection(+1);
    else if (press.key == Qt::Key_Escape) closeActionChooser();
    else if (isReturn(press.key))
        if (const auto choice = m_chooser.current()) runChosenAction(*choice);
    return true;
}

// Stack mode: Return adds or removes, Ctrl+Return pastes the stack, Ctrl+Up/Down reorder,
// Ctrl+K opens the stack's actions.
HistoryPickerModel::KeyStep HistoryPickerModel::stackKey(const HistoryPickerKey& press) {
    if (!m_list->isStackMode()) return std::nullopt;
    const bool command = isCommand(press);
    if (isReturn(press.key) && command) pasteStackNow();
    else if (isReturn(press.key)) toggleInStack(selectedItem());
    else if (press.key == Qt::Key_Up && command) reorderStacked(-1);
    else if (press.key == Qt::Key_Down && command) reorderStacked(+1);
    else if (command && press.characters == QLatin1String("k")) openStackActionChooser();
    else return std::nullopt;
    return true;
}

// Groups mode with the list focused: Right opens, Left closes.
HistoryPickerModel::KeyStep HistoryPickerModel::groupArrowKey(const HistoryPickerKey& press) {
    const int key = press.key;
    if (!m_list->isGroupMode() || !listFocused() || (key != Qt::Key_Right && key != Qt::Key_Left)) return std::nullopt;
    const auto rows = m_groups->rows();
    const ClipGrouping::Row* row = m_selection >= 0 && m_selection < rows.size() ? &rows[m_selection] : nullptr;
    const bool header = row && row->kind == ClipGrouping::Row::Kind::header;
    if (key == Qt::Key_Right) {
        if (header && !row->expanded) expandGroup(row->group.key);
        else if (const auto clip = selectedItem()) openActionChooserFor(*clip);
    } else if (header && row->expanded) {
        collapseGroup(row->group.key);
    } else if (row && row->kind == ClipGrouping::Row::Kind::member) {
        collapseGroup(row->groupKey);
    } else {
        setFocus(Focus::search);
    }
    return true;
}

// Up and Down move the selection; in the normal list they also move between the field and the list.
HistoryPickerModel::KeyStep HistoryPickerModel::upDownKey(const HistoryPickerKey& press) {
    if (press.key != Qt::Key_Up && press.key != Qt::Key_Down) return std::nullopt;
    const bool normal = normalMode();
    if (press.key == Qt::Key_Up && normal && listFocused() && m_selection < 1) {
        setFocus(Focus::search);
        return true;
    }
    if (normal && !listFocused()) setFocus(Focus::list);
    move(press.key == Qt::Key_Up ? -1 : +1);
    return true;
}

// From the normal list Right opens the chooser and Left goes back to the field; from an empty
// field Left and Right cycle the filter.
HistoryPickerModel::KeyStep HistoryPickerModel::leftRightKey(const HistoryPickerKey& press) {
    const int key = press.key;
    if (key != Qt::Key_Left && key != Qt::Key_Right) return std::nullopt;
    if (normalMode() && listFocused()) {
        if (key == Qt::Key_Left) setFocus(Focus::search);
        else if (const auto clip = selectedItem()) openActionChooserFor(*clip);
        return true;
    }
    if (m_list->search().isEmpty() && !m_list->availableTypes().isEmpty()) {
        cycleFilter(key == Qt::Key_Left ? -1 : +1);
        return true;
    }
    return std::nullopt;
}

HistoryPickerModel::KeyStep HistoryPickerModel::escapeKey(const HistoryPickerKey& press) {
    if (press.key != Qt::Key_Escape) return std::nullopt;
    if (m_host.onClose) m_host.onClose();
    return true;
}

// Shift+Return follows up on a result, Return in Prompt mode runs the prompt, else Return
// pastes (Ctrl+Return as plain text).
HistoryPickerModel::KeyStep HistoryPickerModel::returnKey(const HistoryPickerKey& press) {
    if (!isReturn(press.key)) return std::nullopt;
    const auto clip = selectedItem();
    if (isShift(press) && normalMode() && clip && clip->generatedByLabel()) {
        continueFrom(*clip);
    } else if (m_list->isPromptMode()) {
        const QString prompt = TextUtil::trimmedWhitespaceAndNewlines(m_list->search());
        if (!prompt.isEmpty() && clip && m_host.onRunPrompt) m_host.onRunPrompt(*clip, prompt);
    } else if (clip) {
        paste(*clip, isCommand(press));
    }
    return true;
}

// Backspace removes the selected clip from the list, with Ctrl, or from an empty field.
HistoryPickerModel::KeyStep HistoryPickerModel::backspaceKey(const HistoryPickerKey& press) {
    if (press.key != Qt::Key_Backspace) return std::nullopt;
    if (!listFocused() && !isCommand(press) && !m_list->search().isEmpty()) return false;
    // Holding the key to clear the field must not go on to remove clips, one per repeat: only
    // a fresh press removes one.
    if (!press.autoRepeat) deleteSelected();
    return true;
}

// Ctrl+Shift+G, P and S toggle the modes.
HistoryPickerModel::KeyStep HistoryPickerModel::modeKey(const HistoryPickerKey& press) {
    if (!isCommand(press) || !isShift(press)) return std::nullopt;
    const QString lower = press.characters.toLower();
    for (const QString* mode : {&kGroups, &kPrompt, &kStack})
        if (lower == mode->left(1).toLower()) {
            toggleMode(*mode);
            return true;
        }
    return std::nullopt;
}

// Ctrl+1…9 paste the row of that number, outside Stack mode, when there is one.
HistoryPickerModel::KeyStep HistoryPickerModel::numberedPasteKey(const HistoryPickerKey& press) {
    if (!isCommand(press) || m_list->isStackMode()) return std::nullopt;
    bool ok = false;
    const int n = press.characters.toInt(&ok);
    if (!ok || press.characters.size() != 1 || n < 1 || n > 9) return std::nullopt;
    const auto clips = visibleClips(n);
    if (clips.size() < n) return std::nullopt;
    paste(clips[n - 1], false);
    return true;
}

// Ctrl+P pins the selected clip, Ctrl+K opens its chooser, Ctrl+D deletes it. Other Ctrl keys
// are not the picker's.
HistoryPickerModel::KeyStep HistoryPickerModel::selectionCommandKey(const HistoryPickerKey& press) {
    if (!isCommand(press)) return std::nullopt;
    const QString& chars = press.characters;
    const auto clip = selectedItem();
    if (!clip || (chars != QLatin1String("p") && chars != QLatin1String("k") && chars != QLatin1String("d")))
        return false;
    if (chars == QLatin1String("p")) togglePinSelected();
    else if (chars == QLatin1String("k")) openActionChooserFor(*clip);
    else if (!press.autoRepeat) deleteSelected();
    return true;
}

// With the list focused, a clip's letter pastes it.
HistoryPickerModel::KeyStep HistoryPickerModel::listShortcutKey(const HistoryPickerKey& press) {
    if (!listFocused()) return std::nullopt;
    if (const auto clip = m_store.itemForShortcut(press.characters)) paste(*clip, false);
    return true;
}

// --- Commands ---

bool HistoryPickerModel::toggleShortcutMode() {
    if (m_shortcuts.hasShortcuts() && normalMode() && !m_chooser.isOpen()) {
        m_shortcuts.toggleAwaiting();
        activity();
        react();
    }
    return true;
}

void HistoryPickerModel::move(int step) {
    const int count = visibleCount();
    if (count == 0) return;
    m_selection = std::min(count - 1, std::max(0, m_selection + step));
    react();
}

void HistoryPickerModel::requestActionChooser() {
    if (m_chooser.isOpen()) return;
    if (const auto clip = selectedItem()) openActionChooserFor(*clip);
}

void HistoryPickerModel::openActionChooserFor(const ClipItem& clip) {
    QList<StackActionChoice> choices =
        HistoryActionChooserModel::flattenChoices(m_host.actionsFor ? m_host.actionsFor(clip) : QList<TextAction>());
    if (clip.generatedByLabel()) choices.prepend(HistoryActionChooserModel::followUpChoice());
    if (choices.isEmpty()) return;
    m_chooser.open(std::move(choices), clip);
    activity();
    react();
}

void HistoryPickerModel::openStackActionChooser() {
    if (m_stack.isEmpty()) return;
    QList<StackActionChoice> choices = HistoryActionChooserModel::flattenChoices(m_stack.actions());
    if (choices.isEmpty()) return;
    m_chooser.open(std::move(choices), std::nullopt);
    activity();
    react();
}

void HistoryPickerModel::closeActionChooser() {
    m_chooser.close();
    react();
}

void HistoryPickerModel::moveActionSelection(int step) {
    if (!m_chooser.isOpen() || m_chooser.choices()->isEmpty()) return;
    m_chooser.move(step);
    react();
}

void HistoryPickerModel::runChosenAction(const StackActionChoice& chosen) {
    const StackActionChoice choice = chosen;  // `chosen` may live in the list closed below
    const std::optional<ClipItem> clip = m_chooser.item();
    if (choice.id == kFollowUpID && clip) {
        continueFrom(*clip);
        return;
    }
    m_chooser.close();
    if (clip) {
        if (m_host.onRunSpecificAction) m_host.onRunSpecificAction(*clip, choice.action, choice.language);
    } else if (m_host.onRunStackAction) {
        m_host.onRunStackAction(m_stack.clips(), choice.action, choice.language);
    }
    react();
}

void HistoryPickerModel::continueFrom(const ClipItem& clip) {
    m_chooser.close();
    m_continueTarget = clip;
    if (m_list->isPromptMode()) {
        selectClip(clip.id);
        setFocus(Focus::search);
    } else {
        setTypeFilter(kPrompt);
    }
    activity();
    react();
}

void HistoryPickerModel::togglePinSelected() {
    const auto clip = selectedItem();
    if (!clip) return;
    m_shortcuts.togglePin(*clip);
    react();
}

void HistoryPickerModel::deleteSelected() {
    const auto clip = selectedItem();
    if (!clip) return;
    m_store.remove(clip->id);
    clampSelection();
    react();
}

void HistoryPickerModel::toggleInStack(const std::optional<ClipItem>& clip) {
    if (!m_stack.toggle(clip)) return;
    activity();
    react();
}

void HistoryPickerModel::reorderStacked(int step) {
    const auto clip = selectedItem();
    if (!clip || !m_stack.move(clip->id, step)) return;
    activity();
    react();
}

void HistoryPickerModel::pasteStackNow() {
    if (!m_stack.isEmpty() && m_host.onPasteStack) m_host.onPasteStack(m_stack.clips());
}

void HistoryPickerModel::expandGroup(const QString& key) {
    m_groups->expand(key);
    openGroupsChanged();
}

void HistoryPickerModel::collapseGroup(const QString& key) {
    m_groups->collapse(key);
    const auto rows = m_groups->rows();
    int header = -1;
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].kind == ClipGrouping::Row::Kind::header && rows[i].group.key == key) {
            header = i;
            break;
        }
    m_selection = header >= 0 ? header : std::min(m_selection, std::max(int(rows.size()) - 1, 0));
    openGroupsChanged();
}

void HistoryPickerModel::openGroupsChanged() {
    if (m_list->isGroupMode()) {
        clampSelection();
        notifySelection();
    }
    activity();
    react();
}

void HistoryPickerModel::toggleMode(const QString& name) {
    setTypeFilter(m_list->typeFilter() == name ? std::nullopt : std::optional<QString>(name));
}

void HistoryPickerModel::cycleFilter(int step) {
    QStringList modes;
    for (const HistoryActionPill& pill : HistoryPickerListModel::modePills()) modes.append(pill.title);
    const auto order = HistoryTypeFilter::pillOrder(modes, m_list->availableTypes());
    const int n = int(order.size());
    if (n < 2) return;
    int position = int(order.indexOf(m_list->typeFilter()));
    if (position < 0) position = std::max(0, int(order.indexOf(std::nullopt)));
    setTypeFilter(order[((position + (step % n)) + n) % n]);
}
