#include "Platform/StoredSettings.h"

#include "Platform/UserDefaults.h"

#include <QMetaType>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace StoredSettings {

namespace {

QVariant oneOf(const QVariant& stored, std::initializer_list<const char*> allowed) {
    const QString value = stored.toString();
    for (const char* a : allowed)
        if (value == QLatin1String(a)) return value;
    return {};
}

QVariant engineRule(const QVariant& stored, const UserDefaults&) { return oneOf(stored, {"apple", "mlx", "ollama"}); }

QVariant hostRule(const QVariant& stored, const UserDefaults&) {
    const QUrl url(stored.toString(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty())
        return stored.toString();
    return {};
}

QVariant activationRule(const QVariant& stored, const UserDefaults&) {
    return stored.toString() == QLatin1String("hold") ? QStringLiteral("hold") : QStringLiteral("toggle");
}

QVariant clampedSeconds(const QVariant& stored, double low, double high) {
    const double seconds = stored.toDouble();
    if (!std::isfinite(seconds)) return {};
    return std::clamp(seconds, low, high);
}

QVariant pauseRule(const QVariant& stored, const UserDefaults&) {
    return clampedSeconds(stored, kPauseSecondsMin, kPauseSecondsMax);
}

QVariant segmentEndRule(const QVariant& stored, const UserDefaults&) {
    return clampedSeconds(stored, kSegmentEndMin, kSegmentEndMax);
}

QVariant stayRule(const QVariant& stored, const UserDefaults&) {
    if (stored.toDouble() <= 0) return {};
    return clampedSeconds(stored, kPopupStayMin, kPopupStayMax);
}

// A missing or unknown copy trigger falls back to the older Boolean: true or absent shows the
// popup on the ordinary copy, false turns it off.
QVariant copyShortcutRule(const QVariant& stored, const UserDefaults& defaults) {
    if (stored.isValid()) {
        const QVariant known = oneOf(stored, {"off", "cmd-c", "opt-c", "ctrl-c"});
        if (known.isValid()) return known;
    }
    const QVariant older = defaults.value(Key::showActionsOnCopy);
    if (older.typeId() == QMetaType::Bool && !older.toBool()) return QStringLiteral("off");
    return QStringLiteral("cmd-c");
}

QVariant pasteShortcutRule(const QVariant& stored, const UserDefaults& defaults) {
    if (stored.isValid()) {
        const QVariant known = oneOf(stored, {"off", "cmd-v", "opt-v", "ctrl-v"});
        if (known.isValid()) return known;
    }
    return defaults.boolean(Key::showHistoryOnPaste) ? QStringLiteral("cmd-v") : QStringLiteral("off");
}

QVariant maxItemsRule(const QVariant& stored, const UserDefaults&) {
    return std::clamp(stored.toLongLong(), kHistoryMaxItemsMin, kHistoryMaxItemsMax);
}

QVariant maxAgeRule(const QVariant& stored, const UserDefaults&) { return std::max<qint64>(stored.toLongLong(), 0); }

// Settings whose fallback is not a plain default: the rule runs even while the key is absent.
bool ruleRunsWhenAbsent(const QString& key) {
    return key == Key::actionsCopyShortcut || key == Key::historyPasteShortcut;
}

}  // namespace

const QList<Setting>& all() {
    static const QList<Setting> table = {
        {Key::preferredEngine, Type::string, QStringLiteral("apple"), engineRule},
        {Key::ollamaHost, Type::string, kDefaultOllamaHost, hostRule},
        {Key::ollamaModel, Type::string, QString()},
        {Key::captureHotKey, Type::string, QStringLiteral("cmd-shift-7")},
        {Key::overrideHotKey, Type::string, QStringLiteral("opt-shift-e")},
        {Key::dictateHotKey, Type::string, QStringLiteral("opt-shift-d")},
        {Key::dictationActivation, Type::string, QStringLiteral("toggle"), activationRule},
        {Key::dictationPauseStop, Type::boolean, false},
        {Key::dictationPauseSeconds, Type::real, 2.0, pauseRule},
        {Key::dictationSegmentMode, Type::boolean, false},
        {Key::dictationSegmentEndSeconds, Type::real, 15.0, segmentEndRule},
        {Key::dictationAutomationEnabled, Type::boolean, false},
        {Key::actionsCopyShortcut, Type::string, QStringLiteral("cmd-c"), copyShortcutRule},
        {Key::historyPasteShortcut, Type::string, QStringLiteral("off"), pasteShortcutRule},
        {Key::pickTextTriggerEnabled, Type::boolean, false},
        {Key::popupStaySeconds, Type::real, 2.5, stayRule},
        {Key::historyEnabled, Type::boolean, true},
        {Key::historyMaxItems, Type::integer, qint64(200), maxItemsRule},
        {Key::historyMaxAgeDays, Type::integer, qint64(0), maxAgeRule},
        {Key::historyHotKey, Type::string, QStringLiteral("cmd-shift-v")},
        {Key::historySemanticSearch, Type::boolean, false},
        {Key::phoneSyncEnabled, Type::boolean, false},
        {Key::phoneHandoffEnabled, Type::boolean, false},
        {Key::phoneSyncAutoActionID, Type::string, QStringLiteral("fix")},
        {Key::mcpEnabled, Type::boolean, false},
    };
    return table;
}

const QList<Setting>& further() {
    static const QList<Setting> table = {
        {Key::autoActions, Type::dictionary, QVariantMap()},
        {Key::autoActionsShowMenu, Type::array, QVariantList()},
        {Key::historyGroupTitles, Type::dictionary, QVariantMap()},
        {Key::excludedApps, Type::array, QVariantList()},
        {Key::dictationVocabularyWords, Type::array, QVariantList()},
        {Key::dictationReplacementRules, Type::array, QVariantList()},
        {Key::dictationAutomationSteps, Type::array, QVariantList()},
    };
    return table;
}

const Setting* find(const QString& key) {
    for (const QList<Setting>* list : {&all(), &further()})
        for (const Setting& setting : *list)
            if (setting.key == key) return &setting;
    return nullptr;
}

bool hasType(const QVariant& stored, Type type) {
    switch (stored.typeId()) {
    case QMetaType::QString: return type == Type::string;
    case QMetaType::Bool: return type == Type::boolean;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return type == Type::integer || type == Type::real;
    case QMetaType::Double:
    case QMetaType::Float: return type == Type::real;
    case QMetaType::QVariantList:
    case QMetaType::QStringList: return type == Type::array;
    case QMetaType::QVariantMap: return type == Type::dictionary;
    default: return false;
    }
}

QVariant read(const QString& key, const UserDefaults& defaults) {
    const Setting* setting = find(key);
    if (!setting) return defaults.value(key);
    const QVariant stored = defaults.value(key);
    const bool typed = hasType(stored, setting->type);
    if (setting->rule && (typed || ruleRunsWhenAbsent(key))) {
        const QVariant effective = setting->rule(typed ? stored : QVariant(), defaults);
        return effective.isValid() ? effective : setting->fallback;
    }
    if (!typed) return setting->fallback;
    // A real setting stored as an integer still reads as a real.
    return setting->type == Type::real ? QVariant(stored.toDouble()) : stored;
}


QString string(const QString& key, const UserDefaults& defaults) { return read(key, defaults).toString(); }
bool boolean(const QString& key, const UserDefaults& defaults) { return read(key, defaults).toBool(); }
double real(const QString& key, const UserDefaults& defaults) { return read(key, defaults).toDouble(); }
qint64 integer(const QString& key, const UserDefaults& defaults) { return read(key, defaults).toLongLong(); }

QVariant fallback(const QString& key) {
    const Setting* setting = find(key);
    return setting ? setting->fallback : QVariant();
}

}  // namespace StoredSettings
