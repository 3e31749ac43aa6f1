#pragma once

#include "Clipboard/HistoryPauseDuration.h"
#include "MenuBar/MenuEntry.h"
#include "Providers/LLMProvider.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class ClipboardHistoryStore;
class Clock;
class ExcludedApps;
class Pasteboard;
class UserDefaults;
class Workspace;

// The status menu's logic: which rows it has, their titles, check marks, visibility and
// order, recomputed each time the menu is about to show, and what each row does. It knows
// nothing of widgets; StatusMenuView draws `entries()` and reports choices to `activate()`.
// What a row asks is answered by the questions it was built with; what a row does is a signal.
// Main thread only.
class MenuBarModel : public QObject {
    Q_OBJECT
public:
    // Row ids.
    struct Id {
        static inline const QString enabled = QStringLiteral("enabled");
        static inline const QString history = QStringLiteral("history");
        static inline const QString pause = QStringLiteral("pause");
        static inline const QString pauseDuration = QStringLiteral("pauseDuration");
        static inline const QString resume = QStringLiteral("resume");
        static inline const QString triggers = QStringLiteral("triggers");
        static inline const QString actionsCopyShortcut = QStringLiteral("actionsCopyShortcut");
        static inline const QString historyShortcut = QStringLiteral("historyShortcut");
        static inline const QString excludeApp = QStringLiteral("excludeApp");
        static inline const QString overrideApp = QStringLiteral("overrideApp");
        static inline const QString clearOverride = QStringLiteral("clearOverride");
        static inline const QString accessibility = QStringLiteral("accessibility");
        static inline const QString provider = QStringLiteral("provider");
        static inline const QString lastError = QStringLiteral("lastError");
        static inline const QString phoneSyncProblem = QStringLiteral("phoneSyncProblem");
        static inline const QString sessionNotice = QStringLiteral("sessionNotice");
        static inline const QString revert = QStringLiteral("revert");
        static inline const QString capture = QStringLiteral("capture");
        static inline const QString dictate = QStringLiteral("dictate");
        static inline const QString dictationModelStatus = QStringLiteral("dictationModelStatus");
        static inline const QString dictationModelAction = QStringLiteral("dictationModelAction");
        static inline const QString settings = QStringLiteral("settings");
        static inline const QString checkForUpdates = QStringLiteral("checkForUpdates");
        static inline const QString showTour = QStringLiteral("showTour");
        static inline const QString quit = QStringLiteral("quit");
    };

    // What the menu shows of the speech-model state.
    struct DictationModelPresentation {
        std::optional<QString> statusTitle, statusToolTip, actionTitle, actionToolTip;
        bool actionIsCancel = false;
        bool dictateEnabled = true;
    };

    // How the tray icon looks now.
    struct IconState {
        bool paused = false;
        bool badged = false;
        QString accessibleName;
        QString toolTip;  // empty: none
        bool operator==(const IconState&) const = default;
    };

    // What "Check for Updates…" says: there is no updater of our own on Linux.
    static inline const QString updatesMessage =
        QStringLiteral("Quillory is updated by your system’s package manager. Use it to check for a newer version.");
    static constexpr int lastErrorMaxCharacters = 70;
    static inline const QString sessionNoticeTitle = QStringLiteral("On Wayland, Keys Work Only in X11 Windows…");

    // The collaborators, all required.
    struct Environment {
        ExcludedApps* excludedApps = nullptr;
        ClipboardHistoryStore* historyStore = nullptr;
        Workspace* workspace = nullptr;
        UserDefaults* defaults = nullptr;
        Clock* clock = nullptr;
        Pasteboard* pasteboard = nullptr;
    };

    // What the rows ask at each opening. A missing question reads as false, nothing or the
    // default named in the menu.
    struct Questions {
        std::function<bool()> canRevert{};
        std::function<QString()> currentActionsCopyShortcut{}, currentHistoryPasteShortcut{};
        std::function<std::optional<QString>()> lastFailure{};
        // Why phone sync stopped by itself; nothing while it is fine.
        std::function<std::optional<QString>()> phoneSyncProblem{};
        // What the desktop session keeps of the features, while the user has not been told yet:
        // the next opening shows it in a row (its whole text on a click) and says sessionNoticeShown.
        std::function<std::optional<QString>()> sessionNotice{};
        std::function<bool()> isSettingsOpen{};
        std::function<bool()> isDictating{};
        // Whether the keyboard shortcuts can work (the X server's XTEST and RECORD extensions),
        // and what is missing when not.
        std::function<bool()> isAccessibilityTrusted{};
        std::function<QString()> accessibilityMissingReason{};
        // Whether another program holds the hot key of a setting ("captureHotKey", "dictateHotKey"):
        // its row then shows no key, and its tool tip says why.
        std::function<bool(const QString& settingsKey)> isHotKeyTaken{};
        // The speech model's current state as menu texts, probed anew.
        std::function<DictationModelPresentation()> refreshDictationModel{};
    };

    // `providers`: the engines shown as rows, in order (on-device, local model, Ollama).
    MenuBarModel(Environment environment, EngineList providers, Questions questions, QObject* parent = nullptr);

    // Whether a dictation runs, as the menu is told.
    bool isDictating() const { return m_questions.isDictating && m_questions.isDictating(); }

    // Builds the rows and follows the overrides and the pause for the icon. Once.
    void install();
    bool isInstalled() const { return m_installed; }

    // The menu is about to show / was closed.
    void menuWillOpen();
    void menuDidClose();
    bool isMenuTracking() const { return m_isMenuTracking; }

    // A chosen row, by its id and represented value.
    void activate(const QString& id, const QString& represented = QString());

    // The speech-model state changed (the store's subscription).
    void refreshDictationModelItems(const DictationModelPresentation& presentation);

    const QList<MenuEntry>& entries() const { return m_entries; }
    // The first row with the id, searched depth first; null when there is none.
    const MenuEntry* entry(const QString& id, const QString& represented = QString()) const;
    // Every row with the id (the override rows, the engine rows, the trigger choices).
    QList<const MenuEntry*> entriesWithID(const QString& id) const;

    IconState iconState() const { return m_icon; }
    bool isEnabled() const { return m_isEnabled; }
    struct Candidate {
        QString bundleID;
        QString name;
    };
    const std::optional<Candidate>& excludeCandidate() const { return m_excludeCandidate; }
    const std::optional<Candidate>& overrideCandidate() const { return m_overrideCandidate; }
    int availabilityGeneration() const { return m_availabilityGeneration; }

    // "Last error: " and the text, cut to 70 characters and "…".
    static QString lastErrorTitle(const QString& failure);

Q_SIGNALS:
    // Rows changed outside an opening (an engine check answered, the speech model moved).
    void entriesChanged();
    void iconChanged();

    // What the rows ask for. "Enabled" says its new state; the pause row its duration.
    void enabledToggled(bool enabled);
    void pauseHistoryRequested(HistoryPauseDuration duration);
    void resumeHistoryRequested();
    void revertRequested();
    void actionsCopyShortcutChosen(const QString& rawValue);
    void historyPasteShortcutChosen(const QString& rawValue);
    // An opening showed the session notice.
    void sessionNoticeShown();
    void settingsToggleRequested();
    void captureRegionRequested();
    void dictationToggleRequested();
    void historyRequested();
    void tourRequested();
    // Followed by the message that says how this system updates the program.
    void checkForUpdatesRequested();
    void dictationModelsFolderRequested();
    void dictationModelDownloadCancelRequested();
    // A short message to the user (the tray view shows it as a notification).
    void messageRequested(const QString& title, const QString& text);

private:
    void refreshIcon();
    void refreshExclusionEntries();
    void rebuildOverrideClearItems();
    void refreshProviderRows();
    QStringList excludedList() const;
    MenuEntry* find(const QString& id, const QString& represented = QString());
    int indexOf(const QString& id) const;

    ExcludedApps& excludedApps() const;
    ClipboardHistoryStore& historyStore() const;
    Workspace& workspace() const;
    UserDefaults& defaults() const;
    Clock& clock() const;
    Pasteboard& pasteboard() const;

    Environment m_env;
    const EngineList m_providers;
    const Questions m_questions;
    QList<MenuEntry> m_entries;
    bool m_installed = false;
    bool m_isMenuTracking = false;
    bool m_isEnabled = true;
    int m_availabilityGeneration = 0;
    DictationModelPresentation m_dictationModelPresentation;
    std::optional<Candidate> m_excludeCandidate, m_overrideCandidate;
    QString m_sessionNotice;  // the notice this opening shows; empty in the others
    IconState m_icon;
};
