#include "MenuBar/MenuBarModel.h"

#include "Base/Required.h"

#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/ClipboardWriter.h"
#include "Clipboard/ExcludedApps.h"
#include "HotKeys/HotKeyOption.h"
#include "Base/Clock.h"
#include "Platform/Pasteboard.h"
#include "Base/TextUtil.h"
#include "Platform/StoredSettings.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>

namespace {

const QString kCaptureHotKey = StoredSettings::Key::captureHotKey;
const QString kDictateHotKey = StoredSettings::Key::dictateHotKey;

MenuEntry choice(const QString& id, const QString& title, const QString& represented) {
    MenuEntry e = MenuEntry::item(id, title);
    e.represented = represented;
    return e;
}

// A trigger choice's title: "Off", or the key in this platform's notation.
QString triggerTitle(const QString& value) {
    return value == QLatin1String("off") ? QStringLiteral("Off") : KeyLabel::label(value);
}

std::optional<KeyChord> hotKeyChord(UserDefaults& defaults, const QString& key) {
    const QString id = StoredSettings::string(key, defaults);
    if (auto option = HotKeyOption::option(id)) return option->chord();
    return std::nullopt;
}

// Awaits one engine's availability and writes its row, unless a later opening moved on.
QCoro::Task<> checkAvailability(QPointer<MenuBarModel> self, LLMProviderPtr provider, int generation,
                                std::function<void(const ProviderAvailability&)> write) {
    const ProviderAvailability availability = co_await provider->availability();
    if (!self || self->availabilityGeneration() != generation) co_return;
    write(availability);
}

}  // namespace

MenuBarModel::MenuBarModel(Environment environment, EngineList providers, Questions questions, QObject* parent)
    : QObject(parent), m_env(environment), m_providers(std::move(providers)), m_questions(std::move(questions)) {
    required(m_env.excludedApps, "excluded apps");
    required(m_env.historyStore, "history store");
    required(m_env.workspace, "workspace");
    required(m_env.pasteboard, "pasteboard");
    required(m_env.defaults, "defaults");
    required(m_env.clock, "clock");
}

ExcludedApps& MenuBarModel::excludedApps() const { return *m_env.excludedApps; }
ClipboardHistoryStore& MenuBarModel::historyStore() const { return *m_env.historyStore; }
Workspace& MenuBarModel::workspace() const { return *m_env.workspace; }
UserDefaults& MenuBarModel::defaults() const { return *m_env.defaults; }
Clock& MenuBarModel::clock() const { return *m_env.clock; }
Pasteboard& MenuBarModel::pasteboard() const { return *m_env.pasteboard; }

void MenuBarModel::install() {
    if (m_installed) return;
    m_installed = true;

    MenuEntry enabled = MenuEntry::item(Id::enabled, QStringLiteral("Enabled"));
    enabled.checkable = true;
    enabled.checked = m_isEnabled;

    MenuEntry pause = MenuEntry::item(Id::pause, QStringLiteral("Pause History Recording"));
    pause.kind = MenuEntry::Kind::submenu;
    pause.children = {
        choice(Id::pauseDuration, QStringLiteral("For 10 Minutes"), QStringLiteral("tenMinutes")),
        choice(Id::pauseDuration, QStringLiteral("For 30 Minutes"), QStringLiteral("thirtyMinutes")),
        choice(Id::pauseDuration, QStringLiteral("For 1 Hour"), QStringLiteral("oneHour")),
        choice(Id::pauseDuration, QStringLiteral("Until I Resume"), QStringLiteral("untilResumed")),
    };
    MenuEntry resume = MenuEntry::item(Id::resume, QStringLiteral("Resume History Recording"));
    resume.visible = false;

    MenuEntry triggers = MenuEntry::item(Id::triggers, QStringLiteral("Triggers"));
    triggers.kind = MenuEntry::Kind::submenu;
    triggers.children.append(MenuEntry::header(QStringLiteral("Show Actions on Copy")));
    for (const char* value : {"off", "cmd-c", "opt-c", "ctrl-c"}) {
        MenuEntry e = choice(Id::actionsCopyShortcut, triggerTitle(QLatin1String(value)), QLatin1String(value));
        e.checkable = true;
        triggers.children.append(e);
    }
    triggers.children.append(MenuEntry::separator());
    triggers.children.append(MenuEntry::header(QStringLiteral("Open Clipboard History on Paste")));
    for (const char* value : {"off", "cmd-v", "opt-v", "ctrl-v"}) {
        MenuEntry e = choice(Id::historyShortcut, triggerTitle(QLatin1String(value)), QLatin1String(value));
        e.checkable = true;
        triggers.children.append(e);
    }

    auto hidden = [](MenuEntry e) {
        e.visible = false;
        return e;
    };

    m_entries = {enabled,
                 MenuEntry::item(Id::history, QStringLiteral("Clipboard History")),
                 pause,
                 resume,
                 MenuEntry::separator(),
                 triggers,
                 hidden(MenuEntry::item(Id::excludeApp, QString())),
                 hidden(MenuEntry::item(Id::overrideApp, QString())),
                 hidden(MenuEntry::item(Id::accessibility, QStringLiteral("Keyboard Shortcuts Unavailable…"))),
                 MenuEntry::separator()};
    for (size_t i = 0; i < m_providers.size(); ++i) {
        MenuEntry row = MenuEntry::item(Id::provider, m_providers[i] ? m_providers[i]->displayName() : QString());
        row.enabled = false;
        row.represented = QString::number(i);
        m_entries.append(row);
    }
    m_entries.append(hidden(MenuEntry::item(Id::lastError, QString())));
    MenuEntry phoneSync = hidden(MenuEntry::item(Id::phoneSyncProblem, QString()));
    phoneSync.enabled = false;
    m_entries.append(phoneSync);
    m_entries.append(hidden(MenuEntry::item(Id::sessionNotice, sessionNoticeTitle)));
    m_entries.append(MenuEntry::separator());
    m_entries.append(MenuEntry::item(Id::revert, QStringLiteral("Revert Last Transformation")));
    m_entries.append(MenuEntry::separator());
    MenuEntry capture = MenuEntry::item(Id::capture, QStringLiteral("Capture Screenshot Region"));
    capture.shortcut = hotKeyChord(defaults(), kCaptureHotKey);
    m_entries.append(capture);
    MenuEntry dictate = MenuEntry::item(Id::dictate, QStringLiteral("Start Dictation"));
    dictate.shortcut = hotKeyChord(defaults(), kDictateHotKey);
    m_entries.append(dictate);
    MenuEntry modelStatus = hidden(MenuEntry::item(Id::dictationModelStatus, QString()));
    modelStatus.enabled = false;
    m_entries.append(modelStatus);
    m_entries.append(hidden(MenuEntry::item(Id::dictationModelAction, QString())));
    MenuEntry settings = MenuEntry::item(Id::settings, QStringLiteral("Settings…"));
    settings.shortcut = KeyChord{Qt::Key_Comma, Qt::ControlModifier};
    m_entries.append(settings);
    MenuEntry updates = MenuEntry::item(Id::checkForUpdates, QStringLiteral("Check for Updates…"));
    updates.toolTip = updatesMessage;
    m_entries.append(updates);
    m_entries.append(MenuEntry::item(Id::showTour, QStringLiteral("Show Welcome Tour")));
    MenuEntry quit = MenuEntry::item(Id::quit, QStringLiteral("Quit Quillory"));
    quit.shortcut = KeyChord{Qt::Key_Q, Qt::ControlModifier};
    m_entries.append(quit);

    refreshIcon();
    QPointer<MenuBarModel> self(this);
    connect(&excludedApps(), &ExcludedApps::activeOverridesChanged, this, [self] {
        if (self) self->refreshIcon();
    });
    connect(&historyStore(), &ClipboardHistoryStore::pauseChanged, this, [self] {
        if (self) self->refreshIcon();
    });
}

void MenuBarModel::menuWillOpen() {
    if (!m_installed) return;
    const QDateTime now = clock().now();

    const Questions& q = m_questions;
    find(Id::revert)->enabled = q.canRevert && q.canRevert();
    find(Id::settings)->title =
        (q.isSettingsOpen && q.isSettingsOpen()) ? QStringLiteral("Close Settings") : QStringLiteral("Settings…");
    refreshIcon();

    ClipboardHistoryStore& store = historyStore();
    MenuEntry* pause = find(Id::pause);
    pause->enabled = store.isEnabled();
    const auto& stored = store.pause();
    if (stored && stored->isInForce(now)) {
        const auto remaining = stored->remainingDescription(now);
        pause->title = remaining ? QStringLiteral("History Paused (") + *remaining + QStringLiteral(")")
                                 : QStringLiteral("History Paused");
        find(Id::resume)->visible = true;
    } else {
        pause->title = QStringLiteral("Pause History Recording");
        find(Id::resume)->visible = false;
    }

    // An id that names no hot key empties the shown key.
    find(Id::capture)->shortcut = hotKeyChord(defaults(), kCaptureHotKey);
    MenuEntry* dictate = find(Id::dictate);
    dictate->title = isDictating() ? QStringLiteral("Stop Dictation & Save") : QStringLiteral("Start Dictation");
    dictate->shortcut = hotKeyChord(defaults(), kDictateHotKey);
    for (const auto& [id, key] : {std::pair{Id::capture, kCaptureHotKey}, std::pair{Id::dictate, kDictateHotKey}}) {
        MenuEntry* row = find(id);
        row->toolTip.clear();
        if (!row->shortcut || !q.isHotKeyTaken || !q.isHotKeyTaken(key)) continue;
        row->toolTip = KeyLabel::label(*row->shortcut) + QStringLiteral(" is taken by another program");
        row->shortcut.reset();
    }

    if (q.refreshDictationModel) refreshDictationModelItems(q.refreshDictationModel());

    find(Id::history)->shortcut.reset();
    refreshExclusionEntries();
    rebuildOverrideClearItems();

    const QString copyShortcut =
        q.currentActionsCopyShortcut ? q.currentActionsCopyShortcut() : QStringLiteral("cmd-c");
    const QString pasteShortcut =
        q.currentHistoryPasteShortcut ? q.currentHistoryPasteShortcut() : QStringLiteral("off");
    for (MenuEntry& child : find(Id::triggers)->children) {
        if (child.id == Id::actionsCopyShortcut) child.checked = child.represented == copyShortcut;
        if (child.id == Id::historyShortcut) child.checked = child.represented == pasteShortcut;
    }

    const bool needsTap = copyShortcut == QLatin1String("opt-c") || copyShortcut == QLatin1String("ctrl-c") ||
                          pasteShortcut != QLatin1String("off");
    const bool trusted = q.isAccessibilityTrusted && q.isAccessibilityTrusted();
    MenuEntry* accessibility = find(Id::accessibility);
    accessibility->visible = needsTap && !trusted;
    accessibility->toolTip = q.accessibilityMissingReason ? q.accessibilityMissingReason() : QString();

    MenuEntry* lastError = find(Id::lastError);
    const std::optional<QString> failure = q.lastFailure ? q.lastFailure() : std::nullopt;
    if (failure) {
        lastError->visible = true;
        lastError->title = lastErrorTitle(*failure);
        lastError->toolTip = *failure + QStringLiteral("\n\nClick to copy the full message.");
    } else {
        lastError->visible = false;
    }
    MenuEntry* phoneSync = find(Id::phoneSyncProblem);
    const std::optional<QString> phoneProblem = q.phoneSyncProblem ? q.phoneSyncProblem() : std::nullopt;
    phoneSync->visible = phoneProblem.has_value();
    phoneSync->title = phoneProblem.value_or(QString());
    // Told once: this opening shows it, and neither a later one nor the tour repeats it.
    const std::optional<QString> notice = q.sessionNotice ? q.sessionNotice() : std::nullopt;
    MenuEntry* noticeRow = find(Id::sessionNotice);
    noticeRow->visible = notice.has_value();
    noticeRow->toolTip = notice.value_or(QString());
    m_sessionNotice = notice.value_or(QString());
    if (notice) Q_EMIT sessionNoticeShown();

    refreshProviderRows();
    m_isMenuTracking = true;
}

void MenuBarModel::menuDidClose() { m_isMenuTracking = false; }

QString MenuBarModel::lastErrorTitle(const QString& failure) {
    QString shown = failure;
    if (TextUtil::characterCount(failure) > lastErrorMaxCharacters)
        shown = TextUtil::prefixCharacters(failure, lastErrorMaxCharacters) + QStringLiteral("…");
    return QStringLiteral("Last error: ") + shown;
}

void MenuBarModel::refreshProviderRows() {
    const int generation = ++m_availabilityGeneration;
    int row = 0;
    for (MenuEntry& entry : m_entries) {
        if (entry.id != Id::provider) continue;
        if (row >= int(m_providers.size())) break;
        const LLMProviderPtr provider = m_providers[size_t(row)];
        const int index = row++;
        if (!provider) continue;
        entry.title = provider->displayName() + QStringLiteral(": checking…");
        QPointer<MenuBarModel> self(this);
        checkAvailability(self, provider, generation, [self, index, name = provider->displayName()](
                                                          const ProviderAvailability& availability) {
            MenuEntry* target = self->find(Id::provider, QString::number(index));
            if (!target) return;
            target->title = name + (availability.isAvailable() ? QStringLiteral(": ready")
                                                               : QStringLiteral(": ") + availability.reason());
            Q_EMIT self->entriesChanged();
        });
    }
}

QStringList MenuBarModel::excludedList() const { return excludedApps().list(); }

void MenuBarModel::refreshExclusionEntries() {
    MenuEntry* exclude = find(Id::excludeApp);
    MenuEntry* override_ = find(Id::overrideApp);
    const std::optional<RunningApp> app = workspace().frontmostApplication();
    if (!app || !app->bundleID || app->bundleID->isEmpty() ||
        *app->bundleID == QLatin1String(Workspace::kOwnBundleID)) {
        m_excludeCandidate.reset();
        m_overrideCandidate.reset();
        exclude->visible = false;
        override_->visible = false;
        return;
    }
    const QString bundleID = *app->bundleID;
    const QString name = app->name.isEmpty() ? bundleID : app->name;
    const bool excluded = excludedList().contains(bundleID);
    m_excludeCandidate = Candidate{bundleID, name};
    exclude->visible = true;
    exclude->title = excluded ? QStringLiteral("Show Popup for ") + name + QStringLiteral(" Again")
                              : QStringLiteral("Don't Show Popup for ") + name;
    if (excludedApps().isExcluded(bundleID)) {
        m_overrideCandidate = Candidate{bundleID, name};
        override_->visible = true;
        override_->title = QStringLiteral("Show Popup in ") + name + QStringLiteral(" for Now");
    } else {
        m_overrideCandidate.reset();
        override_->visible = false;
    }
}

void MenuBarModel::rebuildOverrideClearItems() {
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [](const MenuEntry& e) { return e.id == Id::clearOverride; }),
                    m_entries.end());
    struct Row {
        QString bundleID, name;
    };
    QList<Row> rows;
    for (const QString& id : excludedApps().activeOverrides())
        rows.append({id, workspace().displayName(id).value_or(id)});
    if (rows.isEmpty()) return;
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return QString::localeAwareCompare(a.name.toLower(), b.name.toLower()) < 0;
    });
    int at = indexOf(Id::overrideApp);
    if (at < 0) return;
    for (const Row& row : rows) {
        MenuEntry e = MenuEntry::item(Id::clearOverride, QStringLiteral("Show Popup in ") + row.name);
        e.represented = row.bundleID;
        e.checkable = true;
        e.checked = true;
        m_entries.insert(++at, e);
    }
}

void MenuBarModel::refreshDictationModelItems(const DictationModelPresentation& presentation) {
    m_dictationModelPresentation = presentation;
    if (!m_installed) return;
    MenuEntry* status = find(Id::dictationModelStatus);
    MenuEntry* action = find(Id::dictationModelAction);
    // An open menu keeps its layout; only its texts follow.
    if (!m_isMenuTracking) {
        status->visible = presentation.statusTitle.has_value();
        action->visible = presentation.actionTitle.has_value();
        find(Id::dictate)->enabled = presentation.dictateEnabled || isDictating();
    }
    if (presentation.statusTitle && status->visible) {
        status->title = *presentation.statusTitle;
        status->toolTip = presentation.statusToolTip.value_or(QString());
    }
    if (presentation.actionTitle && action->visible) {
        action->title = *presentation.actionTitle;
        action->toolTip = presentation.actionToolTip.value_or(QString());
    }
    Q_EMIT entriesChanged();
}

void MenuBarModel::refreshIcon() {
    if (!m_installed) return;
    IconState icon;
    icon.paused = historyStore().isPaused();
    icon.badged = !excludedApps().activeOverrides().isEmpty();
    if (icon.paused) {
        icon.accessibleName = icon.badged ? QStringLiteral("Quillory (history paused, override active)")
                                          : QStringLiteral("Quillory (history paused)");
        icon.toolTip = QStringLiteral("Quillory — history recording is paused");
    } else {
        icon.accessibleName = icon.badged ? QStringLiteral("Quillory (override active)") : QStringLiteral("Quillory");
        // A tray icon without a name is a mystery square on a Linux panel.
        icon.toolTip = QStringLiteral("Quillory");
    }
    const bool changed = !(icon == m_icon);
    m_icon = icon;
    if (changed) Q_EMIT iconChanged();
}

void MenuBarModel::activate(const QString& id, const QString& represented) {
    if (id == Id::enabled) {
        m_isEnabled = !m_isEnabled;
        if (MenuEntry* e = find(Id::enabled)) e->checked = m_isEnabled;
        Q_EMIT enabledToggled(m_isEnabled);
    } else if (id == Id::history) {
        Q_EMIT historyRequested();
    } else if (id == Id::pauseDuration) {
        if (auto duration = HistoryPauseDuration::fromRawValue(represented)) Q_EMIT pauseHistoryRequested(*duration);
    } else if (id == Id::resume) {
        Q_EMIT resumeHistoryRequested();
    } else if (id == Id::actionsCopyShortcut) {
        if (!represented.isEmpty()) Q_EMIT actionsCopyShortcutChosen(represented);
    } else if (id == Id::historyShortcut) {
        if (!represented.isEmpty()) Q_EMIT historyPasteShortcutChosen(represented);
    } else if (id == Id::excludeApp) {
        if (!m_excludeCandidate) return;
        const QString bundleID = m_excludeCandidate->bundleID;
        if (excludedList().contains(bundleID)) {
            excludedApps().remove(bundleID);
            excludedApps().setOverride(bundleID, false);
        } else {
            excludedApps().add(bundleID);
        }
    } else if (id == Id::overrideApp) {
        if (m_overrideCandidate) excludedApps().setOverride(m_overrideCandidate->bundleID, true);
    } else if (id == Id::clearOverride) {
        if (!represented.isEmpty()) excludedApps().setOverride(represented, false);
    } else if (id == Id::accessibility) {
        // X11 has no permission to grant: the shortcuts need the server's XTEST and RECORD.
        const QString reason = m_questions.accessibilityMissingReason ? m_questions.accessibilityMissingReason() : QString();
        Q_EMIT messageRequested(QStringLiteral("Quillory"),
                                reason.isEmpty() ? QStringLiteral("Quillory’s shortcuts need the X server’s XTEST and "
                                                                  "RECORD extensions, which this display does not offer.")
                                                 : reason);
    } else if (id == Id::lastError) {
        if (const auto failure = m_questions.lastFailure ? m_questions.lastFailure() : std::nullopt)
            ClipboardWriter::write(*failure, std::nullopt, pasteboard());
    } else if (id == Id::sessionNotice) {
        if (!m_sessionNotice.isEmpty()) Q_EMIT messageRequested(QStringLiteral("Wayland Session"), m_sessionNotice);
    } else if (id == Id::revert) {
        Q_EMIT revertRequested();
    } else if (id == Id::capture) {
        Q_EMIT captureRegionRequested();
    } else if (id == Id::dictate) {
        Q_EMIT dictationToggleRequested();
    } else if (id == Id::dictationModelAction) {
        if (m_dictationModelPresentation.actionIsCancel)
            Q_EMIT dictationModelDownloadCancelRequested();
        else
            Q_EMIT dictationModelsFolderRequested();
    } else if (id == Id::settings) {
        Q_EMIT settingsToggleRequested();
    } else if (id == Id::checkForUpdates) {
        Q_EMIT checkForUpdatesRequested();
        Q_EMIT messageRequested(QStringLiteral("Check for Updates"), updatesMessage);
    } else if (id == Id::showTour) {
        Q_EMIT tourRequested();
    } else if (id == Id::quit) {
        QCoreApplication::quit();
    }
}

namespace {
template <typename Entry, typename List>
Entry* findIn(List& list, const QString& id, const QString& represented) {
    for (auto& e : list) {
        if (e.id == id && (represented.isEmpty() || e.represented == represented)) return &e;
        if (Entry* inner = findIn<Entry>(e.children, id, represented)) return inner;
    }
    return nullptr;
}
void collect(const QList<MenuEntry>& list, const QString& id, QList<const MenuEntry*>& out) {
    for (const auto& e : list) {
        if (e.id == id) out.append(&e);
        collect(e.children, id, out);
    }
}
}  // namespace

MenuEntry* MenuBarModel::find(const QString& id, const QString& represented) {
    return findIn<MenuEntry>(m_entries, id, represented);
}

const MenuEntry* MenuBarModel::entry(const QString& id, const QString& represented) const {
    return findIn<const MenuEntry>(m_entries, id, represented);
}

QList<const MenuEntry*> MenuBarModel::entriesWithID(const QString& id) const {
    QList<const MenuEntry*> out;
    collect(m_entries, id, out);
    return out;
}

int MenuBarModel::indexOf(const QString& id) const {
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].id == id) return i;
    return -1;
}
