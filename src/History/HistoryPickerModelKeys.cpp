// The picker's keyboard commands: one key table, tried in order, and the commands it calls.

#include "History/HistoryPickerModel.h"

#include "Clipboard/ClipboardHistoryStore.h"
#include "History/HistoryTypeFilter.h"
#include "Base/TextUtil.h"

#include <algorithm>

namespace {

bool isReturn(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

}  // namespace

bool HistoryPickerModel::handleKey(const HistoryPickerKey& press) {
    activity();
    const bool handled = [&] {
        const int key = press.key;
        const bool command = press.modifiers.testFlag(Qt::ControlModifier);
        const bool shift = press.modifiers.testFlag(Qt::ShiftModifier);
        const QString& chars = press.characters;

        // 1. A letter is being given to a clip just pinned.
        if (m_assigningShortcutFor) {
            if (key == Qt::Key_Escape || isReturn(key)) {
                m_assigningShortcutFor.reset();
                return true;
            }
            const ClipItem clip = *m_assigningShortcutFor;
            const auto letter = ClipboardHistoryStore::normalizedShortcut(chars);
            m_assigningShortcutFor.reset();
            if (letter) {
                m_store.setShortcut(letter, clip.id);
                return true;
            }
        }

        // 2. Tab was pressed: this key picks the clip that carries it.
        if (m_awaitingShortcut) {
            m_awaitingShortcut = false;
            if (key != Qt::Key_Escape)
                if (const auto clip = m_store.itemForShortcut(chars); clip && m_host.onPaste) m_host.onPaste(*clip, false);
            return true;
        }

        // 3. The chooser is open: it takes every key.
        if (m_actionChoices) {
            if (key == Qt::Key_Up) moveActionSelection(-1);
            else if (key == Qt::Key_Down) moveActionSelection(+1);
            else if (key == Qt::Key_Escape) closeActionChooser();
            else if (isReturn(key) && m_actionSelection >= 0 && m_actionSelection < m_actionChoices->size())
                runChosenAction((*m_actionChoices)[m_actionSelection]);
            return true;
        }

        // 4. Stack mode.
        if (isStackMode()) {
            if (isReturn(key) && command) {
                pasteStackNow();
                return true;
            }
            if (isReturn(key)) {
                toggleInStack(selectedItem());
                return true;
            }
            if (key == Qt::Key_Up && command) {
                reorderStacked(-1);
                return true;
            }
            if (key == Qt::Key_Down && command) {
                reorderStacked(+1);
                return true;
            }
            if (command && chars == QLatin1String("k")) {
                openStackActionChooser();
                return true;
            }
        }

        // 5. Groups mode with the list focused: Right opens, Left closes.
        if (isGroupMode() && listFocused() && (key == Qt::Key_Right || key == Qt::Key_Left)) {
            const auto rows = groupedRows();
            const ClipGrouping::Row* row = m_selection >= 0 && m_selection < rows.size() ? &rows[m_selection] : nullptr;
            if (key == Qt::Key_Right) {
                if (row && row->kind == ClipGrouping::Row::Kind::header && !row->expanded) expandGroup(row->group.key);
                else if (const auto clip = selectedItem()) openActionChooserFor(*clip);
            } else if (row && row->kind == ClipGrouping::Row::Kind::header && row->expanded) {
                collapseGroup(row->group.key);
            } else if (row && row->kind == ClipGrouping::Row::Kind::member) {
                collapseGroup(row->groupKey);
            } else {
                setFocus(Focus::search);
            }
            return true;
        }

        // 6. General keys.
        const bool normalMode = !isPromptMode() && !isStackMode();
        if (key == Qt::Key_Up) {
            if (normalMode && listFocused()) {
                if (m_selection >= 1) move(-1);
                else setFocus(Focus::search);
            } else if (normalMode) {
                setFocus(Focus::list);
                move(-1);
            } else {
                move(-1);
            }
            return true;
        }
        if (key == Qt::Key_Down) {
            if (normalMode && !listFocused()) setFocus(Focus::list);
            move(+1);
            return true;
        }
        if (key == Qt::Key_Right && normalMode && listFocused()) {
            if (const auto clip = selectedItem()) openActionChooserFor(*clip);
            return true;
        }
        if (key == Qt::Key_Left && normalMode && listFocused()) {
            setFocus(Focus::search);
            return true;
        }
        if ((key == Qt::Key_Left || key == Qt::Key_Right) && m_search.isEmpty() && !availableTypes().isEmpty()) {
            cycleFilter(key == Qt::Key_Left ? -1 : +1);
            return true;
        }
        if (key == Qt::Key_Escape) {
            if (m_host.onClose) m_host.onClose();
            return true;
        }
        if (isReturn(key) && shift && normalMode) {
            const auto clip = selectedItem();
            if (clip && clip->generatedByLabel()) {
                continueFrom(*clip);
                return true;
            }
        }
        if (isReturn(key) && isPromptMode()) {
            const QString prompt = TextUtil::trimmedWhitespaceAndNewlines(m_search);
            const auto clip = selectedItem();
            if (!prompt.isEmpty() && clip && m_host.onRunPrompt) m_host.onRunPrompt(*clip, prompt);
            return true;
        }
        if (isReturn(key)) {
            if (const auto clip = selectedItem(); clip && m_host.onPaste) m_host.onPaste(*clip, command);
            return true;
        }
        if (key == Qt::Key_Backspace) {
            if (listFocused() || command || m_search.isEmpty()) {
                // Holding the key to clear the field must not go on to remove clips, one per
                // repeat: only a fresh press removes one.
                if (!press.autoRepeat) deleteSelected();
                return true;
            }
            return false;
        }
        if (command) {
            const QString lower = chars.toLower();
            if (shift) {
                if (lower == QLatin1String("g")) return toggleMode(kGroups), true;
                if (lower == QLatin1String("p")) return toggleMode(kPrompt), true;
                if (lower == QLatin1String("s")) return toggleMode(kStack), true;
            }
            if (!isStackMode()) {
                bool ok = false;
                const int n = chars.toInt(&ok);
                if (ok && chars.size() == 1 && n >= 1 && n <= 9) {
                    const auto clips = visibleClips(n);
                    if (clips.size() >= n) {
                        if (m_host.onPaste) m_host.onPaste(clips[n - 1], false);
                        return true;
                    }
                }
            }
            if (chars == QLatin1String("p") && selectedItem()) {
                togglePinSelected();
                return true;
            }
            if (chars == QLatin1String("k")) {
                if (const auto clip = selectedItem()) {
                    openActionChooserFor(*clip);
                    return true;
                }
                return false;
            }
            if (chars == QLatin1String("d")) {
                if (selectedItem()) {
                    if (!press.autoRepeat) deleteSelected();
                    return true;
                }
                return false;
            }
            return false;
        }
        if (listFocused()) {
            if (const auto clip = m_store.itemForShortcut(chars); clip && m_host.onPaste) m_host.onPaste(*clip, false);
            return true;
        }
        return false;
    }();
    react();
    return handled;
}

bool HistoryPickerModel::toggleShortcutMode() {
    if (hasShortcuts() && !isPromptMode() && !isStackMode() && !m_actionChoices) {
        m_awaitingShortcut = !m_awaitingShortcut;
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

QList<StackActionChoice> HistoryPickerModel::flattenChoices(const QList<TextAction>& actions) {
    QList<StackActionChoice> out;
    for (const TextAction& action : actions) {
        if (!action.languages) {
            out.append({action.id, action.title, action, std::nullopt});
            continue;
        }
        for (const QString& language : *action.languages)
            out.append({action.id + QStringLiteral("::") + language,
                        action.title + QStringLiteral(" \u2192 ") + language, action, language});
    }
    return out;
}

void HistoryPickerModel::openActionChooserFor(const ClipItem& clip) {
    QList<StackActionChoice> choices = flattenChoices(m_host.actionsFor ? m_host.actionsFor(clip) : QList<TextAction>());
    if (clip.generatedByLabel()) choices.prepend(followUpChoice());
    if (choices.isEmpty()) return;
    m_actionChooserItem = clip;
    m_actionSelection = 0;
    m_actionChoices = choices;
    activity();
    react();
}

void HistoryPickerModel::openStackActionChooser() {
    if (m_stack.isEmpty()) return;
    const QList<StackActionChoice> choices = flattenChoices(m_stackActionsCache);
    if (choices.isEmpty()) return;
    m_actionChooserItem.reset();
    m_actionSelection = 0;
    m_actionChoices = choices;
    activity();
    react();
}

void HistoryPickerModel::closeActionChooser() {
    m_actionChoices.reset();
    m_actionChooserItem.reset();
    react();
}

void HistoryPickerModel::moveActionSelection(int step) {
    if (!m_actionChoices || m_actionChoices->isEmpty()) return;
    m_actionSelection = std::min(int(m_actionChoices->size()) - 1, std::max(0, m_actionSelection + step));
    react();
}

void HistoryPickerModel::runChosenAction(const StackActionChoice& chosen) {
    const StackActionChoice choice = chosen;  // `chosen` may live in the list closed below
    if (choice.id == kFollowUpID && m_actionChooserItem) {
        continueFrom(*m_actionChooserItem);
        return;
    }
    m_actionChoices.reset();
    if (m_actionChooserItem) {
        const ClipItem clip = *m_actionChooserItem;
        m_actionChooserItem.reset();
        if (m_host.onRunSpecificAction) m_host.onRunSpecificAction(clip, choice.action, choice.language);
    } else if (m_host.onRunStackAction) {
        m_host.onRunStackAction(m_stack, choice.action, choice.language);
    }
    react();
}

void HistoryPickerModel::continueFrom(const ClipItem& clip) {
    m_actionChoices.reset();
    m_actionChooserItem.reset();
    m_continueTarget = clip;
    if (isPromptMode()) {
        const auto list = filtered();
        for (int i = 0; i < list.size(); ++i)
            if (list[i].id == clip.id) {
                m_selection = i;
                break;
            }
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
    m_store.togglePin(clip->id);
    if (!clip->pinned) m_assigningShortcutFor = clip;
    else if (clip->shortcut) m_store.setShortcut(std::nullopt, clip->id);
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
    if (!clip || clip->content.isImage()) return;
    const auto at = std::find_if(m_stack.begin(), m_stack.end(), [&](const ClipItem& c) { return c.id == clip->id; });
    if (at != m_stack.end()) m_stack.erase(at);
    else m_stack.append(*clip);
    m_stackActionsCache = m_host.stackActionsFor ? m_host.stackActionsFor(m_stack) : QList<TextAction>();
    activity();
    react();
}

void HistoryPickerModel::reorderStacked(int step) {
    const auto clip = selectedItem();
    if (!clip) return;
    const auto at = std::find_if(m_stack.begin(), m_stack.end(), [&](const ClipItem& c) { return c.id == clip->id; });
    if (at == m_stack.end()) return;
    const int index = int(at - m_stack.begin());
    const int target = std::min(int(m_stack.size()) - 1, std::max(0, index + step));
    if (target == index) return;
    m_stack.swapItemsAt(index, target);
    activity();
    react();
}

void HistoryPickerModel::pasteStackNow() {
    if (!m_stack.isEmpty() && m_host.onPasteStack) m_host.onPasteStack(m_stack);
}

void HistoryPickerModel::expandGroup(const QString& key) {
    m_expandedGroups.insert(key);
    openGroupsChanged();
}

void HistoryPickerModel::openGroupsChanged() {
    if (isGroupMode()) {
        clampSelection();
        notifySelection();
    }
    activity();
    react();
}

void HistoryPickerModel::collapseGroup(const QString& key) {
    m_expandedGroups.remove(key);
    const auto rows = groupedRows();
    int header = -1;
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].kind == ClipGrouping::Row::Kind::header && rows[i].group.key == key) {
            header = i;
            break;
        }
    m_selection = header >= 0 ? header : std::min(m_selection, std::max(int(rows.size()) - 1, 0));
    openGroupsChanged();
}

void HistoryPickerModel::toggleMode(const QString& name) {
    setTypeFilter(m_typeFilter == name ? std::nullopt : std::optional<QString>(name));
}

void HistoryPickerModel::cycleFilter(int step) {
    QStringList modes;
    for (const HistoryActionPill& pill : modePills()) modes.append(pill.title);
    const auto order = HistoryTypeFilter::pillOrder(modes, availableTypes());
    const int n = int(order.size());
    if (n < 2) return;
    int position = int(order.indexOf(m_typeFilter));
    if (position < 0) position = std::max(0, int(order.indexOf(std::nullopt)));
    setTypeFilter(order[((position + (step % n)) + n) % n]);
}
