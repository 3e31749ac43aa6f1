#include "Actions/CustomActionStore.h"

#include "Actions/ActionSequenceStore.h"
#include "Actions/ActionUsage.h"
#include "Actions/AutoActionRules.h"
#include "Actions/ImageSource.h"
#include "Actions/LeadEngineDemotion.h"
#include "Actions/DictationAutomation.h"
#include "Platform/AppPaths.h"
#include "Base/JsonUtil.h"
#include "Base/TextUtil.h"
#include "Platform/UserDefaults.h"

#include <memory>

namespace {

const QString kFileName = QStringLiteral("custom-actions.json");
const QString kLegacyKey = QStringLiteral("customActions");

const QString kSmartLead = QStringLiteral("You output one JSON command for an automation app.\n\nThe task: ");
const QString kSmartTail = QStringLiteral(
    "\n\n"
    "If the text below does not contain what the task needs, reply {\"command\": \"none\"}.\n"
    "If the task calls for opening a web address and the text contains or implies a real one, reply "
    "{\"command\": \"open_in_browser\", \"url\": \"<that address>\"}.\n"
    "If the task turns the text into new text, OR sends, pastes, plays, or hands the text to another app, reply "
    "{\"command\": \"copy\", \"text\": \"<the resulting text, unchanged if no change is asked>\"} — the app performs "
    "any delivery itself after you reply. \"text\" must come from the text below, never from the task description.\n"
    "Reply with exactly one JSON object and nothing else. Only these three commands exist — never invent other "
    "command names. Never invent a web address that is not in the text.\n"
    "\n"
    "The text:\n"
    "{{text}}");

const QString kGoogle = QStringLiteral("https://www.google.com/search?q=");

struct SearchService {
    const char* pattern;
    const char* prefix;
};
const SearchService kSearchServices[] = {
    {"\\bgoogle\\b", "https://www.google.com/search?q="},
    {"\\byou ?tube\\b", "https://www.youtube.com/results?search_query="},
    {"\\bduck ?duck ?go\\b", "https://duckduckgo.com/?q="},
    {"\\bbing\\b", "https://www.bing.com/search?q="},
    {"\\bwikipedia\\b", "https://en.wikipedia.org/wiki/Special:Search?search="},
    {"\\bamazon\\b", "https://www.amazon.com/s?k="},
    {"\\bgithub\\b", "https://github.com/search?q="},
};

std::optional<QList<CustomAction>> decodeList(const QByteArray& bytes) {
    const nlohmann::json doc = JsonUtil::parse(bytes);
    if (!doc.is_array()) return std::nullopt;
    QList<CustomAction> list;
    for (const auto& element : doc) {
        auto action = CustomAction::fromJson(element);
        if (!action) return std::nullopt;
        list.append(*action);
    }
    return list;
}

}  // namespace

CustomActionStore::CustomActionStore(ActionSequenceStore& sequences, UserDefaults& defaults, const QString& path,
                                     QObject* parent)
    : QObject(parent), m_sequences(sequences), m_defaults(defaults), m_file(path.isEmpty() ? storeURL() : path) {
    load();
}

QString CustomActionStore::storeURL() { return AppPaths::applicationSupport() + QLatin1Char('/') + kFileName; }

void CustomActionStore::load() {
    bool readable = true;
    const std::optional<QByteArray> bytes = m_file.read(&readable);
    if (const QString note = m_file.leftoversNote(); !note.isEmpty()) m_logger.info(note);
    if (!bytes) {
        // No file yet: take the list over once from the older defaults key, which stays.
        const auto legacy = m_defaults.string(kLegacyKey);
        if (!legacy) return;
        auto list = decodeList(legacy->toUtf8());
        if (!list) return;
        m_actions = *list;
        m_logger.info(QStringLiteral("Migrated %1 custom action(s) from UserDefaults to Application Support")
                          .arg(list->size()));
        persist();
        return;
    }
    if (!readable) {
        m_logger.error(kFileName + QStringLiteral(" unreadable; it is left untouched"));
        return;
    }
    if (auto list = decodeList(*bytes)) {
        m_actions = *list;
        return;
    }
    const auto copy = m_file.setAside(*bytes);
    if (copy)
        m_logger.error(kFileName + QStringLiteral(" unreadable; saved a copy to ") + *copy);
    else
        m_logger.error(kFileName + QStringLiteral(" unreadable and no copy could be saved; it is left untouched"));
}

bool CustomActionStore::persist() {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const CustomAction& action : m_actions) array.push_back(action.toJson());
    const QString failure = m_file.write(JsonUtil::dump(array, 2));
    m_lastSaveFailure = failure;
    if (failure.isEmpty()) return true;
    m_logger.error(QStringLiteral("Failed to save custom actions: ") + failure);
    return false;
}

void CustomActionStore::setActions(QList<CustomAction> actions) {
    m_actions = std::move(actions);
    m_textActionsCache.reset();
    Q_EMIT actionsChanged();
}

qsizetype CustomActionStore::indexOf(const QUuid& id) const {
    for (qsizetype i = 0; i < m_actions.size(); ++i)
        if (m_actions[i].id == id) return i;
    return -1;
}

std::optional<CustomAction> CustomActionStore::action(const QUuid& id) const {
    const qsizetype i = indexOf(id);
    if (i < 0) return std::nullopt;
    return m_actions[i];
}

CustomAction CustomActionStore::make(const QUuid& id, const Fields& f) {
    CustomAction a;
    a.id = id;
    a.name = f.name;
    a.prompt = f.prompt;
    a.script = f.script;
    a.destination = f.destination;
    if (f.envelope) a.envelope = true;
    a.imageSource = f.imageSource;
    a.fileFormat = f.fileFormat;
    a.engine = f.engine;
    if (f.usesContext) a.usesContext = true;
    a.minOutputRatio = f.minOutputRatio;
    a.forkedFrom = f.forkedFrom;
    return a;
}

CustomAction CustomActionStore::add(const Fields& fields) {
    CustomAction action = make(JsonUtil::newUuid(), fields);
    QList<CustomAction> list = m_actions;
    list.append(action);
    setActions(std::move(list));
    persist();
    return action;
}

void CustomActionStore::update(const QUuid& id, const Fields& fields) {
    const qsizetype i = indexOf(id);
    if (i < 0) {
        add(fields);
        return;
    }
    QList<CustomAction> list = m_actions;
    list[i] = make(id, fields);
    setActions(std::move(list));
    LeadEngineDemotion::clearDemotion(QStringLiteral("custom-") + JsonUtil::uuidString(id), m_defaults);
    persist();
}

void CustomActionStore::setDestination(const QUuid& id, const std::optional<QString>& destination) {
    const qsizetype i = indexOf(id);
    if (i < 0) return;
    QList<CustomAction> list = m_actions;
    list[i].destination = destination;
    setActions(std::move(list));
    persist();
}

void CustomActionStore::moveAction(const QUuid& id, const QUuid& before) {
    if (id == before) return;
    const qsizetype from = indexOf(id);
    if (from < 0) return;
    QList<CustomAction> list = m_actions;
    const CustomAction moving = list.takeAt(from);
    setActions(list);
    qsizetype to = indexOf(before);
    if (to < 0) to = list.size();
    list.insert(to, moving);
    setActions(std::move(list));
    persist();
}

void CustomActionStore::moveToTop(const QUuid& id) {
    const qsizetype from = indexOf(id);
    if (from <= 0) return;
    QList<CustomAction> list = m_actions;
    const CustomAction moving = list.takeAt(from);
    setActions(list);
    list.prepend(moving);
    setActions(std::move(list));
    persist();
}

void CustomActionStore::moveToBottom(const QUuid& id) {
    const qsizetype from = indexOf(id);
    if (from < 0 || from == m_actions.size() - 1) return;
    QList<CustomAction> list = m_actions;
    const CustomAction moving = list.takeAt(from);
    setActions(list);
    list.append(moving);
    setActions(std::move(list));
    persist();
}

void CustomActionStore::moveUp(const QUuid& id) {
    const qsizetype i = indexOf(id);
    if (i <= 0) return;
    QList<CustomAction> list = m_actions;
    list.swapItemsAt(i, i - 1);
    setActions(std::move(list));
    persist();
}

void CustomActionStore::moveDown(const QUuid& id) {
    const qsizetype i = indexOf(id);
    if (i < 0 || i == m_actions.size() - 1) return;
    QList<CustomAction> list = m_actions;
    list.swapItemsAt(i, i + 1);
    setActions(std::move(list));
    persist();
}

void CustomActionStore::remove(const QUuid& id) {
    const QString actionID = QStringLiteral("custom-") + JsonUtil::uuidString(id);
    QList<CustomAction> list = m_actions;
    list.removeIf([&](const CustomAction& a) { return a.id == id; });
    setActions(std::move(list));
    LeadEngineDemotion::clearDemotion(actionID, m_defaults);
    ActionUsage::clear(actionID, m_defaults);
    AutoActionRules::removeRules(m_defaults, actionID);
    DictationAutomation::removeSteps(actionID, m_defaults);
    m_sequences.removeSteps(actionID);
    Q_EMIT actionRemoved(actionID);
    persist();
}

std::optional<QString> CustomActionStore::searchPrefix(const QString& prompt) {
    if (!TextUtil::contains(QStringLiteral("\\b(search|look up|google|find)\\b"), prompt, true)) return std::nullopt;
    for (const SearchService& service : kSearchServices)
        if (TextUtil::contains(QString::fromLatin1(service.pattern), prompt, true))
            return QString::fromLatin1(service.prefix);
    if (TextUtil::contains(QStringLiteral("\\b(web|online|internet)\\b"), prompt, true)) return kGoogle;
    return std::nullopt;
}

TextAction CustomActionStore::textAction(const CustomAction& a) {
    TextAction t;
    t.id = a.actionID();
    t.title = a.name;
    t.systemImage = a.script ? QStringLiteral("function") : QStringLiteral("sparkles");
    if (a.isSmart())
        t.promptTemplate = kSmartLead + a.prompt + kSmartTail;
    else if (a.prompt.contains(QLatin1String("{{text}}")))
        t.promptTemplate = a.prompt;
    else
        t.promptTemplate = a.prompt + QStringLiteral("\n\n{{text}}");
    t.minOutputRatio = a.minOutputRatio;
    t.outputMustDiffer = false;
    t.allowsEmptyOutput = true;
    t.script = a.script;
    t.destination = a.destination;
    t.envelope = a.isSmart();
    if (!a.script) t.searchPrefix = searchPrefix(a.prompt);
    if (a.imageSource) t.imageSource = imageSourceFromRawValue(*a.imageSource);
    t.fileFormat = a.fileFormat;
    if (!a.script) t.pinnedEngine = a.engine;
    t.usesContext = a.wantsContext() && !a.script && !a.isSmart();
    return t;
}

QList<TextAction> CustomActionStore::buildTextActions() const {
    QList<TextAction> list;
    list.reserve(m_actions.size());
    for (const CustomAction& action : m_actions) list.append(textAction(action));
    return list;
}

QList<TextAction> CustomActionStore::textActions() {
    if (!m_textActionsCache) m_textActionsCache = buildTextActions();
    return *m_textActionsCache;
}
