#pragma once

#include <QList>
#include <QString>
#include <QVariant>

class UserDefaults;

// Every user setting's key, type, default and reading rule, in one table. Every reader of these
// keys goes through it, so the settings window and the services it configures always agree on
// what an absent, mistyped or out-of-range value means.
namespace StoredSettings {

enum class Type { string, boolean, real, integer, array, dictionary };

// The effective value of a stored value that already has the setting's type; an invalid result
// means "the default". Absent for settings whose every value of the right type is used as is.
using Rule = QVariant (*)(const QVariant& stored, const UserDefaults& defaults);

struct Setting {
    QString key;
    Type type;
    QVariant fallback;  // what reads while the key is absent or holds another type
    Rule rule = nullptr;
};

// The keys, spelled once.
namespace Key {
inline const QString preferredEngine = QStringLiteral("preferredEngine");
inline const QString ollamaHost = QStringLiteral("ollamaHost");
inline const QString ollamaModel = QStringLiteral("ollamaModel");
inline const QString captureHotKey = QStringLiteral("captureHotKey");
inline const QString overrideHotKey = QStringLiteral("overrideHotKey");
inline const QString dictateHotKey = QStringLiteral("dictateHotKey");
inline const QString dictationActivation = QStringLiteral("dictationActivation");
inline const QString dictationPauseStop = QStringLiteral("dictationPauseStop");
inline const QString dictationPauseSeconds = QStringLiteral("dictationPauseSeconds");
inline const QString dictationSegmentMode = QStringLiteral("dictationSegmentMode");
inline const QString dictationSegmentEndSeconds = QStringLiteral("dictationSegmentEndSeconds");
inline const QString dictationAutomationEnabled = QStringLiteral("dictationAutomationEnabled");
inline const QString actionsCopyShortcut = QStringLiteral("actionsCopyShortcut");
inline const QString historyPasteShortcut = QStringLiteral("historyPasteShortcut");
inline const QString pickTextTriggerEnabled = QStringLiteral("pickTextTriggerEnabled");
inline const QString popupStaySeconds = QStringLiteral("popupStaySeconds");
inline const QString historyEnabled = QStringLiteral("historyEnabled");
inline const QString historyMaxItems = QStringLiteral("historyMaxItems");
inline const QString historyMaxAgeDays = QStringLiteral("historyMaxAgeDays");
inline const QString historyHotKey = QStringLiteral("historyHotKey");
inline const QString historySemanticSearch = QStringLiteral("historySemanticSearch");
inline const QString phoneSyncEnabled = QStringLiteral("phoneSyncEnabled");
inline const QString phoneHandoffEnabled = QStringLiteral("phoneHandoffEnabled");
inline const QString phoneSyncAutoActionID = QStringLiteral("phoneSyncAutoActionID");
inline const QString mcpEnabled = QStringLiteral("mcpEnabled");
// Older Booleans the two trigger settings fall back to.
inline const QString showActionsOnCopy = QStringLiteral("showActionsOnCopy");
inline const QString showHistoryOnPaste = QStringLiteral("showHistoryOnPaste");
// Keys the settings window reads or writes whose format belongs to their owners.
inline const QString autoActions = QStringLiteral("autoActions");
inline const QString autoActionsShowMenu = QStringLiteral("autoActionsShowMenu");
inline const QString historyGroupTitles = QStringLiteral("historyGroupTitles");
inline const QString excludedApps = QStringLiteral("excludedApps");
inline const QString dictationVocabularyWords = QStringLiteral("dictationVocabularyWords");
inline const QString dictationReplacementRules = QStringLiteral("dictationReplacementRules");
inline const QString dictationAutomationSteps = QStringLiteral("dictationAutomationSteps");
}  // namespace Key

// The twenty-five settings a user edits, in the settings window's order.
const QList<Setting>& all();
// The further keys the settings window touches (their owners give their reading rules).
const QList<Setting>& further();
// The entry of a key from either list; nullptr for any other key.
const Setting* find(const QString& key);

// Whether a stored value counts as the setting's type (integers count as reals).
bool hasType(const QVariant& stored, Type type);

// The effective value: the rule applied to a stored value of the right type, else the default.
QVariant read(const QString& key, const UserDefaults& defaults);
QString string(const QString& key, const UserDefaults& defaults);
bool boolean(const QString& key, const UserDefaults& defaults);
double real(const QString& key, const UserDefaults& defaults);
qint64 integer(const QString& key, const UserDefaults& defaults);
// The default of a key of the table (invalid for any other key).
QVariant fallback(const QString& key);

// The bounds that readers and the settings window's controls share.
inline constexpr qint64 kHistoryMaxItemsMin = 20;
inline constexpr qint64 kHistoryMaxItemsMax = 1000;
inline constexpr double kPopupStayMin = 1;
inline constexpr double kPopupStayMax = 30;
inline constexpr double kPauseSecondsMin = 1.5;
inline constexpr double kPauseSecondsMax = 3;
inline constexpr double kSegmentEndMin = 10;
inline constexpr double kSegmentEndMax = 30;
// The default address of the Ollama server.
inline const QString kDefaultOllamaHost = QStringLiteral("http://127.0.0.1:11434");

}  // namespace StoredSettings
