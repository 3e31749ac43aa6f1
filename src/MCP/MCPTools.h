#pragma once

#include "Actions/TextAction.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

struct ClipItem;

// Runs the tools of the catalogue; the coordinator provides one over the history, the clipboard
// and the custom actions.
class MCPToolHandlers {
public:
    virtual ~MCPToolHandlers() = default;
    // The tool at this index of the catalogue, with the call's arguments (always an object).
    virtual QCoro::Task<nlohmann::json> run(int toolIndex, nlohmann::json arguments) = 0;
};

// The AI tools offered over MCP: the catalogue, the dispatch by name, and the shape every
// answer has (one text block of sorted, pretty JSON, or one sentence flagged as an error).
namespace MCPTools {

// The ten tool descriptions, in catalogue order (built once; safe to read from any thread).
const nlohmann::json& definitions();
const QStringList& names();
// The catalogue index of the exact (case-sensitive) name; -1 when it is none.
int indexOf(const QString& name);

// One call: unknown names give "Unknown tool: NAME"; never throws.
QCoro::Task<nlohmann::json> call(QString name, nlohmann::json arguments, MCPToolHandlers* handlers);

nlohmann::json errorResult(const QString& sentence);
nlohmann::json jsonResult(const nlohmann::json& value);
// Pretty-printed with keys sorted; malformed UTF-8 replaced; "{}" when it cannot be written.
QString jsonString(const nlohmann::json& value);

// A clip as the history tools list it.
nlohmann::json summary(const ClipItem& item);
// ISO 8601 in UTC to whole seconds with "Z" (2025-03-04T17:05:09Z).
QString isoTime(const QDateTime& time);

// Argument reading: a value counts only when it has the expected JSON kind.
std::optional<QString> stringArgument(const nlohmann::json& arguments, const char* key);
std::optional<qint64> integerArgument(const nlohmann::json& arguments, const char* key);
std::optional<bool> booleanArgument(const nlohmann::json& arguments, const char* key);

// The tools' way to run an action, handed to the toolbox.
using TransformRunner =
    std::function<QCoro::Task<std::optional<QString>>(QString text, TextAction action, std::optional<QString> language)>;

}  // namespace MCPTools
