#include "Settings/SettingsModel.h"

#include "Base/Required.h"

#include "Actions/ActionImportRequest.h"
#include "Actions/ActionRegistry.h"
#include "Actions/ActionSequenceStore.h"
#include "Actions/CustomActionBounds.h"
#include "Actions/CustomActionStore.h"
#include "Base/ProductInfo.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/ExcludedApps.h"
#include "Clipboard/HistoryRetention.h"
#include "Clipboard/LastPasteRecorder.h"
#include "Base/Clock.h"
#include "Platform/CloudFolder.h"
#include "Base/JsonUtil.h"
#include "Platform/StoredSettings.h"
#include "Platform/UserDefaults.h"
#include "Popup/PopupTiming.h"
#include "Settings/ActionBuilderModel.h"
#include "Settings/BuiltInActionsModel.h"
#include "Settings/CustomActionListModel.h"
#include "Settings/DictationStepsModel.h"
#include "Settings/DictionaryModel.h"
#include "Settings/EngineModel.h"

#include <cmath>

// ---- tabs

const QList<SettingsModel::TabInfo>& SettingsModel::tabs() {
    static const QList<TabInfo> table = {
        {SettingsTab::general, QStringLiteral("general"), QStringLiteral("General"), QStringLiteral("gearshape.fill"),
         QColor(0x8E, 0x8E, 0x93)},
        {SettingsTab::engine, QStringLiteral("engine"), QStringLiteral("Engine"), QStringLiteral("cpu.fill"),
         QColor(0x58, 0x56, 0xD6)},
        {SettingsTab::actions, QStringLiteral("actions"), QStringLiteral("Actions"), QStringLiteral("wand.and.stars"),
         QColor(0xFF, 0x2D, 0x55)},
        {SettingsTab::dictation, QStringLiteral("dictation"), QStringLiteral("Dictation"), QStringLiteral("mic.fill"),
         QColor(0xAF, 0x52, 0xDE)},
        {SettingsTab::triggers, QStringLiteral("triggers"), QStringLiteral("Triggers"), QStringLiteral("bolt.fill"),
         QColor(0xFF, 0x95, 0x00)},
        {SettingsTab::history, QStringLiteral("history"), QStringLiteral("Clipboard History"), QStringLiteral("clock.fill"),
         QColor(0x00, 0x7A, 0xFF)},
        {SettingsTab::phone, QStringLiteral("phone"), QStringLiteral("iPhone Sync"), QStringLiteral("iphone"),
         QColor(0x34, 0xC7, 0x59)},
        {SettingsTab::excluded, QStringLiteral("excluded"), QStringLiteral("Excluded Apps"), QStringLiteral("nosign"),
         QColor(0xFF, 0x3B, 0x30)},
        {SettingsTab::aiTools, QStringLiteral("aiTools"), QStringLiteral("AI Tools"),
         QStringLiteral("point.3.connected.trianglepath.dotted"), QColor(0x30, 0xB0, 0xC7)},
    };
    return table;
}

const SettingsModel::TabInfo& SettingsModel::info(SettingsTab tab) { return tabs()[int(tab)]; }

std::optional<SettingsModel::SettingsTab> SettingsModel::tabFromRawValue(const QString& raw) {
    for (const TabInfo& t : tabs())
        if (t.rawValue == raw) return t.tab;
    return std::nullopt;
}

// ---- construction and collaborators

SettingsModel::SettingsModel(Callbacks callbacks, Environment environment, QObject* parent)
    : QObject(parent),
      m_callbacks(std::move(callbacks)),
      m_env(std::move(environment)),
      m_table(required(m_env.defaults, "defaults")) {
    required(m_env.customActions, "custom action store");
    required(m_env.actions, "action catalogue");
    required(m_env.sequenceStore, "sequence store");
    required(m_env.historyStore, "history store");
    required(m_env.cloudFolder, "cloud folder");
    required(m_env.archiveWriter, "archive writer");
    required(m_env.spelling, "spell checker");
    required(m_env.workspace, "workspace");
    required(m_env.pasteboard, "pasteboard");
    required(m_env.appleScript, "script runner");
    required(m_env.scripts, "script action runner");
    required(m_env.shortcutConflicts, "shortcut conflict probe");
    required(m_env.network, "network access");
    required(m_env.clock, "clock");
    // Unknown means untrusted, and asking then has nothing to say.
    if (!m_env.accessibilityTrusted) m_env.accessibilityTrusted = [] { return false; };
    if (!m_env.requestAccessibility) m_env.requestAccessibility = [] { return QString(); };
    // The AI Tools tab works on the same desktop unless a test hands it its own.
    if (!m_env.aiTools.workspace) m_env.aiTools.workspace = m_env.workspace;
    if (!m_env.aiTools.pasteboard) m_env.aiTools.pasteboard = m_env.pasteboard;
    if (!m_env.aiTools.bundle.archiveWriter) m_env.aiTools.bundle.archiveWriter = m_env.archiveWriter;
    connect(&m_table, &SettingsTable::settingChanged, this, &SettingsModel::settingChanged);
}

SettingsModel::~SettingsModel() = default;

bool SettingsModel::isAccessibilityTrusted() const { return m_env.accessibilityTrusted(); }
QString SettingsModel::requestAccessibility() const { return m_env.requestAccessibility(); }
QList<TextAction> SettingsModel::allActions() const { return m_env.actions(); }

EngineModel& SettingsModel::engine() {
    if (!m_engine)
        m_engine = std::make_unique<EngineModel>(
            m_table, *m_env.defaults, *m_env.workspace, EngineModel::Environment{m_env.localModel, m_env.clock, m_env.uptime, m_env.pasteboard,
                                                  m_env.ollamaCache, m_env.network});
    return *m_engine;
}

DictionaryModel& SettingsModel::dictionary() {
    if (!m_dictionary) m_dictionary = std::make_unique<DictionaryModel>(m_table, *m_env.defaults, *m_env.excludedApps,
                                                                  *m_env.historyStore, *m_env.spelling);
    return *m_dictionary;
}

DictationStepsModel& SettingsModel::dictationStepsEditor() {
    if (!m_steps)
        m_steps = std::make_unique<DictationStepsModel>(
            m_table, *m_env.customActions, *m_env.defaults,
            DictationStepsModel::Environment{m_env.actions, m_env.accessibilityTrusted, m_env.requestAccessibility});
    return *m_steps;
}

// The engines a new action is built with; none when the program handed in no source.
std::function<EngineList()> SettingsModel::engineList() const {
    if (m_env.engines) return m_env.engines;
    return [] { return EngineList{}; };
}

ActionBuilderModel& SettingsModel::actionBuilder() {
    if (!m_builder)
        m_builder = new ActionBuilderModel(
            ActionBuilderModel::Environment{*m_env.customActions, *m_env.workspace, *m_env.appleScript, *m_env.pasteboard,
                                            dictationStepsEditor(), m_env.installedShortcuts, m_env.installedBrowsers,
                                            *m_env.scripts, engineList()},
            this);
    return *m_builder;
}

BuiltInActionsModel& SettingsModel::builtInActions() {
    if (!m_builtIns) {
        m_builtIns = new BuiltInActionsModel(actionBuilder(), dictationStepsEditor(), *m_env.customActions,
                                             *m_env.pasteboard, this);
        connect(m_builtIns, &BuiltInActionsModel::formOpened, this, [this] { setSelectedTab(SettingsTab::actions); });
    }
    return *m_builtIns;
}

CustomActionListModel& SettingsModel::customActionList() {
    if (!m_customList) {
        m_customList = new CustomActionListModel(actionBuilder(), *m_env.customActions, *m_env.defaults,
                                                 *m_env.pasteboard, *m_env.workspace, m_env.ollamaInstalled, this);
        connect(m_customList, &CustomActionListModel::questionRaised, this, &SettingsModel::stateChanged);
    }
    return *m_customList;
}

AIToolsModel& SettingsModel::aiTools() {
    if (!m_aiTools) {
        m_aiTools = std::make_unique<AIToolsModel>(
            m_table,
            AIToolsModel::Answers{m_callbacks.mcpServerProblem, m_callbacks.mcpTokenProblem, m_callbacks.mcpTokenPlace},
            m_env.aiTools);
        connect(this, &SettingsModel::mcpServerStateChanged, m_aiTools.get(), &AIToolsModel::serverStateChanged);
        connect(m_aiTools.get(), &AIToolsModel::mcpSettingsChanged, this, &SettingsModel::mcpSettingsChanged);
        connect(m_aiTools.get(), &AIToolsModel::regenerateTokenRequested, this,
                &SettingsModel::regenerateMCPTokenRequested);
    }
    return *m_aiTools;
}

// ---- view state

void SettingsModel::setSelectedTab(std::optional<SettingsTab> tab) {
    if (tab == m_selectedTab) return;
    m_selectedTab = tab;
    Q_EMIT selectedTabChanged();
}

std::optional<QString> SettingsModel::hotKeyError(const QString& key) const {
    const auto found = m_hotKeyErrors.constFind(key);
    return found == m_hotKeyErrors.cend() ? std::nullopt : std::optional<QString>(*found);
}

void SettingsModel::setHotKeyError(const QString& key, const std::optional<QString>& error) {
    if (error) m_hotKeyErrors.insert(key, *error);
    else m_hotKeyErrors.remove(key);
}

void SettingsModel::openOn(std::optional<QString> tabRawValue, std::optional<QString> expandedBuiltInID) {
    m_initialTabRawValue = std::move(tabRawValue);
    m_initialExpandedBuiltInID = std::move(expandedBuiltInID);
}

void SettingsModel::setAutoUpdateEnabled(bool on) {
    if (on == m_autoUpdateEnabled) return;
    m_autoUpdateEnabled = on;
    Q_EMIT autoUpdateChanged(on);
    Q_EMIT stateChanged();
}

QString SettingsModel::navigationTitle() const {
    return m_selectedTab ? info(*m_selectedTab).title : QStringLiteral("Settings");
}

// ---- derived members

QString SettingsModel::galleryURL() { return ProductInfo::kGalleryURL; }

// ---- on screen

std::optional<double> SettingsModel::snappedStayTime(const QVariant& stored) {
    if (!stored.isValid()) return std::nullopt;  // the default is an offered time
    const QList<double> offered = PopupTiming::choices();
    if (StoredSettings::hasType(stored, StoredSettings::Type::real) && offered.contains(stored.toDouble()))
        return std::nullopt;
    // The popup's own reading of the value, then the nearest offered time; a tie keeps the smaller.
    UserDefaults scratch;
    scratch.set(StoredSettings::Key::popupStaySeconds, stored);
    const double effective = PopupTiming::current(scratch);
    double pick = offered.first();
    for (double candidate : offered)
        if (std::abs(candidate - effective) < std::abs(pick - effective)) pick = candidate;
    return pick;
}

void SettingsModel::appeared() {
    m_onScreen = true;
    if (m_initialTabRawValue)
        if (const auto tab = tabFromRawValue(*m_initialTabRawValue)) setSelectedTab(*tab);
    if (m_initialExpandedBuiltInID) {
        builtInActions().expand(*m_initialExpandedBuiltInID);
        dictationStepsEditor().expandDetail(*m_initialExpandedBuiltInID);
    }
    // The hand-off subscription starts with the first appearance; a request set before it is
    // still taken, since a signal that fired earlier is not replayed.
    static const char* const kSubscribed = "importSubscribed";
    if (!property(kSubscribed).toBool()) {
        setProperty(kSubscribed, true);
        connect(m_env.importRequest, &ActionImportRequest::pendingChanged, this, &SettingsModel::takeImportRequest);
        takeImportRequest();
    }
    runAppearanceTask(m_appearance.start());
}

void SettingsModel::disappeared() {
    m_onScreen = false;
    m_appearance.cancel();
}

void SettingsModel::takeImportRequest() {
    const std::optional<SharedAction> pending = m_env.importRequest->pending();
    if (!pending) return;
    setSelectedTab(SettingsTab::actions);
    // Until the Actions tab's list is made, the request waits for it rather than being lost.
    if (m_customList) {
        m_env.importRequest->setPending(std::nullopt);
        m_customList->beginImportReview(*pending);
    }
    Q_EMIT stateChanged();
}

void SettingsModel::loadChoices() {
    QSet<QString> eligible;
    for (const TextAction& action : ShownChoices::eligibleActions(allActions())) eligible.insert(action.id);
    for (const ActionSequence& sequence : ShownChoices::eligibleSequences(*m_env.sequenceStore, allActions()))
        eligible.insert(sequence.sequenceID());
    m_choices.load(*m_env.defaults, eligible);
}

QCoro::Task<> SettingsModel::runAppearanceTask(CancellationToken token) {
    setAutoUpdateEnabled(m_callbacks.isAutoUpdateOn ? m_callbacks.isAutoUpdateOn() : true);
    loadChoices();
    if (const auto snapped = snappedStayTime(m_env.defaults->value(StoredSettings::Key::popupStaySeconds)))
        m_table.setSetting(StoredSettings::Key::popupStaySeconds, *snapped);
    if (m_builder) m_builder->fillBrowsersAndApps();
    Q_EMIT stateChanged();

    // The view stays usable while these run; leaving the screen cancels what is left.
    if (m_env.installedShortcuts) {
        QCoro::Task<QStringList> listing = m_env.installedShortcuts();
        const QStringList names = co_await listing;
        if (token.isCancelled()) co_return;
        actionBuilder().setShortcuts(names);
        Q_EMIT stateChanged();
    }
    {
        QCoro::Task<> refresh = engine().refresh();
        co_await refresh;
        if (token.isCancelled()) co_return;
    }
    m_appearance.finished(token);
}
