#pragma once

#include "Clipboard/ClipGrouping.h"
#include "Clipboard/ClipItem.h"
#include "History/HistoryActionChooserModel.h"
#include "History/HistoryLinkPreviewsModel.h"
#include "History/HistoryPickerGroupsModel.h"
#include "History/HistoryPickerHost.h"
#include "History/HistoryPickerKey.h"
#include "History/HistoryPickerListModel.h"
#include "History/HistoryPickerShortcutsModel.h"
#include "History/HistoryPickerStackModel.h"
#include "History/HistoryWork.h"
#include "History/StackActionChoice.h"
#include "Base/Clock.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

class ClipboardHistoryStore;
class HistorySearchCaches;
class UserDefaults;

// The history picker for one opening: it owns the parts (the list and its filtering, the
// groups, the paste stack, the letter shortcuts, the action chooser, the link previews) and
// keeps what spans them: the selection, the focus, the follow-up target, the keyboard commands,
// and the reactions that keep the parts in step. No widgets: the views draw it and hand it key
// presses; the host's callbacks do the pasting and running.
class HistoryPickerModel : public QObject {
    Q_OBJECT
public:
    enum class Focus { none, search, list };
    using Work = HistoryWork;

    static const QString& kGroups;
    static const QString& kPrompt;
    static const QString& kStack;
    static const QString& kFollowUpID;
    static constexpr double kSettleSeconds = HistoryPickerListModel::kSettleSeconds;

    HistoryPickerModel(ClipboardHistoryStore& store, HistorySearchCaches& caches, UserDefaults& defaults,
                       HistoryPickerHost host, Clock& clock, Work work = Work::background, QObject* parent = nullptr);
    ~HistoryPickerModel() override;

    // The picker was shown: focus in the field, the default selection, the first refreshes.
    void start();

    // --- The parts ---
    const HistoryPickerListModel& list() const { return *m_list; }
    const HistoryPickerGroupsModel& groups() const { return *m_groups; }
    const HistoryPickerStackModel& stack() const { return m_stack; }
    const HistoryPickerShortcutsModel& shortcuts() const { return m_shortcuts; }
    const HistoryActionChooserModel& chooser() const { return m_chooser; }
    HistoryLinkPreviewsModel& previews() { return *m_previews; }
    const HistoryLinkPreviewsModel& previews() const { return *m_previews; }

    // --- What spans them ---
    void setSearch(const QString& text);
    void setTypeFilter(const std::optional<QString>& value);
    int selection() const { return m_selection; }
    void setSelection(int index);
    std::optional<ClipItem> selectedItem() const;
    int defaultSelection() const;
    Focus focus() const { return m_focus; }
    bool searchFocused() const { return m_focus == Focus::search; }
    bool listFocused() const { return m_focus == Focus::list; }
    void setFocus(Focus focus);
    const std::optional<QUuid>& hoveredItem() const { return m_hoveredItem; }
    void setHoveredItem(const std::optional<QUuid>& id);
    // The pointer entered or left the picker.
    void setHovering(bool inside);
    // The clip a follow-up prompt is to run on.
    const std::optional<ClipItem>& continueTarget() const { return m_continueTarget; }
    QString fieldPlaceholder() const;
    // True while a settled query's search or a grouping is still being computed.
    bool isSettling() const;
    ClipboardHistoryStore& store() const { return m_store; }
    Clock& clock() const { return m_clock; }
    // The host's callbacks, for the views' own buttons and menus.
    const HistoryPickerHost& host() const { return m_host; }

    // --- Keyboard and commands ---
    bool handleKey(const HistoryPickerKey& key);
    bool toggleShortcutMode();
    void move(int step);
    // The host's request to open the chooser for the selected clip (a lone Shift tap).
    void requestActionChooser();
    void openStackActionChooser();
    void moveActionSelection(int step);
    void runChosenAction(const StackActionChoice& choice);
    void closeActionChooser();
    void togglePinSelected();
    void deleteSelected();
    void toggleInStack(const std::optional<ClipItem>& clip);
    void pasteStackNow();
    void expandGroup(const QString& key);
    void collapseGroup(const QString& key);
    void continueFrom(const ClipItem& clip);

Q_SIGNALS:
    // The list on screen changed (other clips, other order, groups, chooser opened or closed).
    void rowsChanged();
    void selectionChanged();
    // The query text was changed by the picker itself (a mode change clears it).
    void searchChanged();
    void focusChanged();
    // Anything else the views show: modes, stack, chooser highlight, shortcut states, previews.
    void stateChanged();

private:
    struct Seen;
    // One family of keys: nothing when the key is not the family's, else whether it was handled.
    using KeyStep = std::optional<bool>;
    bool dispatchKey(const HistoryPickerKey& press);
    KeyStep shortcutLetterKey(const HistoryPickerKey& press);
    KeyStep awaitedShortcutKey(const HistoryPickerKey& press);
    KeyStep chooserKey(const HistoryPickerKey& press);
    KeyStep stackKey(const HistoryPickerKey& press);
    KeyStep groupArrowKey(const HistoryPickerKey& press);
    KeyStep upDownKey(const HistoryPickerKey& press);
    KeyStep leftRightKey(const HistoryPickerKey& press);
    KeyStep escapeKey(const HistoryPickerKey& press);
    KeyStep returnKey(const HistoryPickerKey& press);
    KeyStep backspaceKey(const HistoryPickerKey& press);
    KeyStep modeKey(const HistoryPickerKey& press);
    KeyStep numberedPasteKey(const HistoryPickerKey& press);
    KeyStep selectionCommandKey(const HistoryPickerKey& press);
    KeyStep listShortcutKey(const HistoryPickerKey& press);
    void paste(const ClipItem& clip, bool plainOnly);

    // Brings the parts in step with whatever changed since the last update, then tells the views.
    void react();
    void update();
    void announce();
    void modeChange(const std::optional<QString>& oldValue, const std::optional<QString>& newValue);
    void refreshGroupEntries();
    void groupsLanded();
    void rankingLanded(bool newQuery);
    void clampSelection();
    void selectClip(const QUuid& id);
    // After a group was opened or closed.
    void openGroupsChanged();
    void clearContinueTargetIfRetargeted();
    void notifySelection();
    void activity();
    QList<ClipItem> visibleClips(int limit) const;
    // The rows on screen: the groups' rows in Groups mode, the filtered clips otherwise.
    int visibleCount() const;
    void openActionChooserFor(const ClipItem& clip);
    void reorderStacked(int step);
    void cycleFilter(int step);
    void toggleMode(const QString& name);
    bool normalMode() const;

    ClipboardHistoryStore& m_store;
    HistoryPickerHost m_host;
    Clock& m_clock;

    std::unique_ptr<HistoryPickerListModel> m_list;
    std::unique_ptr<HistoryPickerGroupsModel> m_groups;
    HistoryPickerStackModel m_stack;
    HistoryPickerShortcutsModel m_shortcuts;
    HistoryActionChooserModel m_chooser;
    std::unique_ptr<HistoryLinkPreviewsModel> m_previews;

    std::optional<QUuid> m_hoveredItem;
    int m_selection = 0;
    std::optional<ClipItem> m_continueTarget;
    Focus m_focus = Focus::none;

    bool m_started = false;
    bool m_reacting = false;
    bool m_reactAgain = false;  // asked to react while it was reacting
    bool m_defaultSelectionOnGroups = false;
    std::unique_ptr<Seen> m_seen;
};
