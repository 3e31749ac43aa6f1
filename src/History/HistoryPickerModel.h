#pragma once

#include "Clipboard/ClipGrouping.h"
#include "Clipboard/ClipItem.h"
#include "Clipboard/LinkPreview.h"
#include "History/HistoryActionPill.h"
#include "History/HistoryPickerHost.h"
#include "History/HistoryPickerKey.h"
#include "History/StackActionChoice.h"
#include "Base/CancellationToken.h"
#include "Base/Clock.h"
#include "Base/TaskSlot.h"
#include "Platform/Logger.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class ClipboardHistoryStore;
class UserDefaults;

// Everything the history picker knows and does for one opening: the query and its 70 ms
// settling, the filtered and grouped lists, the selection, the three modes (Groups, Prompt,
// Stack), the paste stack, the action chooser and the keyboard commands. No widgets: the views
// draw it and hand it key presses; the host's callbacks do the pasting and running.
class HistoryPickerModel : public QObject {
    Q_OBJECT
public:
    enum class Focus { none, search, list };
    // Heavy pure work (a settled query's search, a grouping) runs on the thread pool and lands
    // only while its key is still current; `inlineWork` runs it at once (tests).
    enum class Work { background, inlineWork };

    static const QString kGroups;
    static const QString kPrompt;
    static const QString kStack;
    static const QString kFollowUpID;  // "history.continue-follow-up"
    static constexpr double kSettleSeconds = 0.07;

    HistoryPickerModel(ClipboardHistoryStore& store, UserDefaults& defaults, HistoryPickerHost host,
                       Clock& clock, Work work = Work::background, QObject* parent = nullptr);
    ~HistoryPickerModel() override;

    // The picker was shown: focus in the field, the default selection, the first refreshes.
    void start();

    // The three mode pills, in order, with their help texts.
    static const QList<HistoryActionPill>& modePills();
    static bool isModePill(const QString& title);
    static const StackActionChoice& followUpChoice();

    // --- State ---
    const QString& search() const { return m_search; }
    void setSearch(const QString& text);
    const QString& debouncedSearch() const { return m_debouncedSearch; }
    int selection() const { return m_selection; }
    void setSelection(int index);
    const std::optional<QString>& typeFilter() const { return m_typeFilter; }
    void setTypeFilter(const std::optional<QString>& value);
    bool isGroupMode() const { return m_typeFilter == kGroups; }
    bool isPromptMode() const { return m_typeFilter == kPrompt; }
    bool isStackMode() const { return m_typeFilter == kStack; }
    bool awaitingShortcut() const { return m_awaitingShortcut; }
    const std::optional<ClipItem>& assigningShortcutFor() const { return m_assigningShortcutFor; }
    const QList<ClipItem>& stack() const { return m_stack; }
    const QList<TextAction>& stackActionsCache() const { return m_stackActionsCache; }
    const QList<ClipGrouping::Entry>& groupEntries() const { return m_groupEntries; }
    const QSet<QString>& expandedGroups() const { return m_expandedGroups; }
    const std::optional<QList<StackActionChoice>>& actionChoices() const { return m_actionChoices; }
    int actionSelection() const { return m_actionSelection; }
    void setActionSelection(int index);
    const std::optional<ClipItem>& actionChooserItem() const { return m_actionChooserItem; }
    const std::optional<ClipItem>& continueTarget() const { return m_continueTarget; }
    const std::optional<QUuid>& hoveredItem() const { return m_hoveredItem; }
    void setHoveredItem(const std::optional<QUuid>& id);
    const QHash<QUuid, LinkPreview>& previews() const { return m_previews; }
    const QSet<QUuid>& loadingPreview() const { return m_loadingPreview; }
    Focus focus() const { return m_focus; }
    bool searchFocused() const { return m_focus == Focus::search; }
    bool listFocused() const { return m_focus == Focus::list; }
    void setFocus(Focus focus);
    // The pointer entered or left the picker.
    void setHovering(bool inside);
    // The host's request to open the chooser for the selected clip (a lone Shift tap).
    void requestActionChooser();

    // --- Derived, as of now ---
    QList<ClipItem> filtered() const;
    QList<ClipGrouping::Row> groupedRows() const;
    std::optional<ClipItem> selectedItem() const;
    int defaultSelection() const;
    QString fieldPlaceholder() const;
    bool hasShortcuts() const;
    std::optional<int> stackOrder(const ClipItem& clip) const;
    QStringList availableTypes() const;
    // The rows on screen: `groupedRows` in Groups mode, `filtered` as single rows otherwise.
    int visibleCount() const;
    QString tagOf(const ClipItem& clip) const;
    ClipboardHistoryStore& store() const { return m_store; }
    Clock& clock() const { return m_clock; }
    // True while a settled query's search or a grouping is still being computed.
    bool isSettling() const;
    // Moves on every time new groups land.
    quint64 groupingRevision() const;

    // --- Keyboard and commands ---
    bool handleKey(const HistoryPickerKey& key);
    bool toggleShortcutMode();
    void move(int step);
    void openActionChooserFor(const ClipItem& clip);
    void openStackActionChooser();
    void moveActionSelection(int step);
    void runChosenAction(const StackActionChoice& choice);
    static QList<StackActionChoice> flattenChoices(const QList<TextAction>& actions);
    void togglePinSelected();
    void deleteSelected();
    void toggleInStack(const std::optional<ClipItem>& clip);
    void reorderStacked(int step);
    void pasteStackNow();
    void expandGroup(const QString& key);
    void collapseGroup(const QString& key);
    void cycleFilter(int step);
    void toggleMode(const QString& name);
    void continueFrom(const ClipItem& clip);
    void closeActionChooser();
    // Link previews: the cached ones of the rows being laid out, and a fetch for one row.
    void prefillCachedPreviews(const QList<ClipItem>& rows);
    void fetchRowPreview(const ClipItem& clip);
    // The link text of a clip that is one web link (the key the preview cache uses).
    static std::optional<QString> linkText(const ClipItem& clip);
    // The host's callbacks, for the views' own buttons and menus.
    const HistoryPickerHost& host() const { return m_host; }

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
    struct Memo;
    // Runs the reactions to whatever changed since the last pass, until nothing changes.
    void react();
    void modeChange(const std::optional<QString>& oldValue, const std::optional<QString>& newValue);
    void scheduleSettle();
    void settleNow(quint64 generation);
    void logSettled(const QString& query) const;
    void refreshGroupEntries();
    void landGroupEntries(quint64 generation, QList<ClipGrouping::Entry> entries);
    void refreshSemanticResults();
    static QCoro::Task<> rankTask(QPointer<HistoryPickerModel> self, HistoryPickerHost::Rank rank, QString query,
                                  QList<ClipItem> items, CancellationToken token);
    static QCoro::Task<> fetchPreviewTask(QPointer<HistoryPickerModel> self, HistoryPickerHost host, QUuid id,
                                          QString link);
    void landSemantic(const QString& query, std::optional<QList<ClipItem>> result);
    void clampSelection();
    // After a group was opened or closed.
    void openGroupsChanged();
    void clearContinueTargetIfRetargeted();
    void notifySelection();
    void activity();
    QList<ClipItem> baseList() const;
    QList<ClipItem> visibleClips(int limit) const;
    template <typename F>
    int walkGroupedRows(F visit) const;
    bool availableContains(const QString& tag) const;
    // Runs `compute` off the main thread (or at once) and hands its result to `land` on the main thread.
    template <typename T>
    void runWork(std::function<T()> compute, std::function<void(T)> land);

    ClipboardHistoryStore& m_store;
    UserDefaults& m_defaults;
    HistoryPickerHost m_host;
    Clock& m_clock;
    Work m_work;

    QString m_search;
    QString m_debouncedSearch;
    struct SemanticResults {
        QString query;
        QList<ClipItem> items;
    };
    std::optional<SemanticResults> m_semanticResults;
    std::optional<QUuid> m_hoveredItem;
    int m_selection = 0;
    bool m_awaitingShortcut = false;
    std::optional<ClipItem> m_assigningShortcutFor;
    std::optional<QString> m_typeFilter;
    QList<ClipItem> m_stack;
    QList<TextAction> m_stackActionsCache;
    QList<ClipGrouping::Entry> m_groupEntries;
    QSet<QString> m_expandedGroups;
    std::optional<QList<StackActionChoice>> m_actionChoices;
    int m_actionSelection = 0;
    std::optional<ClipItem> m_actionChooserItem;
    std::optional<ClipItem> m_continueTarget;
    QHash<QUuid, LinkPreview> m_previews;
    QSet<QUuid> m_loadingPreview;
    Focus m_focus = Focus::none;

    bool m_started = false;
    bool m_reacting = false;
    std::unique_ptr<ClockTimer> m_settleTimer;
    quint64 m_settleGeneration = 0;
    Logger m_logger{QStringLiteral("picker")};
    bool m_searchPending = false;
    quint64 m_groupGeneration = 0;
    bool m_groupPending = false;
    bool m_defaultSelectionOnGroups = false;
    TaskSlot m_semanticSlot;
    std::unique_ptr<Seen> m_seen;
    std::unique_ptr<Memo> m_memo;
};
