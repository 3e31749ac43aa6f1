// The toolbox's six tools that act: running an action, pushing text, and the custom actions.
#include "MCP/MCPToolbox.h"

#include "Actions/ActionCatalogue.h"
#include "Actions/ActionExecutor.h"
#include "Actions/ActionRegistry.h"
#include "Actions/BuiltInActionGuide.h"
#include "Actions/CustomActionBounds.h"
#include "Actions/CustomActionStore.h"
#include "Actions/Destination.h"
#include "Actions/HeadlessActionRun.h"
#include "Actions/SmartInstructions.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/ClipboardWriter.h"
#include "Clipboard/PasteboardInspector.h"
#include "Base/Clock.h"
#include "Base/JsonUtil.h"
#include "Platform/Pasteboard.h"
#include "Base/TextUtil.h"

#include <QLocale>

#include <algorithm>

namespace {

using nlohmann::json;

std::string utf8(const QString& text) { return text.toStdString(); }

const QString kNoCustomAction = QStringLiteral("No custom action with that id.");

json error(const QString& sentence) { return MCPTools::errorResult(sentence); }

const char* kindName(const std::optional<QString>& script) { return script ? "script" : "prompt"; }

}  // namespace

bool MCPToolbox::isSmartInstructions(const QString& instructions) { return SmartInstructions::isSmart(instructions); }

std::optional<QString> MCPToolbox::destinationProblem(const QString& destination) {
    // Files, the network, programs and shortcuts reach beyond the clipboard in ways the user
    // must choose in the settings, never an assistant.
    static const QStringList outward{QStringLiteral("file:"), QStringLiteral("file-append:"),
                                     QStringLiteral("webhook:"), QStringLiteral("app:"), QStringLiteral("shortcut:")};
    const QString refused = QStringLiteral(
        "Destinations that write files, post to the web, or run an app or a shortcut can only be set in Quillory's "
        "settings, not through AI Tools.");
    for (const QString& prefix : outward)
        if (destination.startsWith(prefix)) return refused;
    const auto parsed = Destination::parse(destination);
    bool known = parsed.has_value();
    if (known && parsed->kind() == Destination::Kind::browser && parsed->bundleID()) {
        known = Destination::isValidAppID(*parsed->bundleID());
        // Any desktop id would start that program with the result: only a browser the
        // destination picker offers is one.
        const auto browsers = known ? Destination::installedBrowsers() : QList<Destination::PickerEntry>();
        if (known && std::none_of(browsers.begin(), browsers.end(),
                                  [&](const Destination::PickerEntry& entry) { return entry.tag == destination; }))
            return QStringLiteral("\"%1\" is not a browser installed on this computer — use \"browser\" for the "
                                  "default browser, or the id of an installed one.")
                .arg(*parsed->bundleID());
    }
    if (!known) return QStringLiteral("No destination matches \"%1\".").arg(destination);
    switch (parsed->kind()) {
    case Destination::Kind::app:
    case Destination::Kind::shortcut:
    case Destination::Kind::file:
    case Destination::Kind::fileAppend:
    case Destination::Kind::webhook: return refused;
    default: return std::nullopt;
    }
}

QCoro::Task<json> MCPToolbox::runAction(json arguments) {
    const auto plan = HeadlessActionRun::plan(MCPTools::stringArgument(arguments, "action_id"),
                                              MCPTools::stringArgument(arguments, "language"), m_env.catalogue->all());
    if (plan.kind == HeadlessActionRun::Plan::Kind::reject) co_return error(plan.message);
    const TextAction action = *plan.action;
    const std::optional<QString> language = plan.language;

    QString input;
    json origin = json::object();
    if (MCPTools::stringArgument(arguments, "clip_id")) {
        const auto id = uuidArgument(arguments, "clip_id");
        const ClipItem* found = nullptr;
        if (id)
            for (const ClipItem& clip : history().items())
                if (clip.id == *id) found = &clip;
        if (!found) co_return error(QStringLiteral("No clipboard item with that id."));
        if (!found->content.isText()) co_return error(QStringLiteral("That clip is an image — actions run on text clips."));
        input = found->content.asText()->plain;
        origin["clipId"] = utf8(JsonUtil::uuidString(found->id));
    } else {
        if (const auto problem = co_await clipboardProblem()) co_return error(*problem);
        if (PasteboardInspector::imageOutranksText(pasteboard()))
            co_return error(QStringLiteral(
                "The current clipboard holds an image — actions run on text. Pass clip_id to pick a text clip from history."));
        const auto event = PasteboardInspector::currentTextEvent(pasteboard(), workspace(), clock());
        if (!event)
            co_return error(QStringLiteral("Nothing on the clipboard to run on — copy some text first, or pass clip_id."));
        input = event->text;
        origin["currentClipboard"] = true;
    }

    const MCPTools::TransformRunner& runner = m_env.transform;
    if (!runner) co_return error(QStringLiteral("Quillory can't run actions right now — try again in a moment."));
    const QString title = language ? action.title + QStringLiteral(" → ") + *language : action.title;
    // A result that arrives after the user copied something newer must not replace that copy.
    const qint64 changeCountBefore = pasteboard().changeCount();
    m_log.info(QStringLiteral("MCP running %1 on %2 chars").arg(title).arg(TextUtil::characterCount(input)));

    const std::shared_ptr<bool> alive = m_alive;
    QCoro::Task<std::optional<QString>> running = runner(input, action, language);
    const std::optional<QString> result = co_await running;
    if (!*alive) co_return error(QStringLiteral("Quillory can't run actions right now — try again in a moment."));
    if (!result) co_return error(title + QStringLiteral(" produced no usable result for this text."));

    json answer = origin;
    answer["action"] = utf8(title);
    answer["result"] = utf8(*result);
    answer["pushedToClipboard"] = false;
    if (MCPTools::booleanArgument(arguments, "push_to_clipboard").value_or(false)) {
        if (ClipboardWriter::write(*result, changeCountBefore, pasteboard())) {
            history().recordText(*result, std::nullopt, title, ClipItem::ownBundleID(), clock().now());
            answer["pushedToClipboard"] = true;
        } else {
            answer["pushNote"] =
                "The user copied something newer while the action ran — result returned but not pushed. Use "
                "push_to_clipboard to overwrite anyway.";
        }
    }
    co_return MCPTools::jsonResult(answer);
}

json MCPToolbox::pushToClipboard(const json& arguments) {
    const auto text = MCPTools::stringArgument(arguments, "text");
    if (!text || text->isEmpty()) return error(QStringLiteral("Missing required argument: text"));
    // Every push is kept in the history and saved with it: an assistant must not grow it without bound.
    if (const qint64 bytes = text->toUtf8().size(); bytes > kMaxPushBytes) {
        const QLocale english(QLocale::English);
        return error(QStringLiteral("The text is too long to push: it is %1 bytes, and AI Tools can push at most %2 bytes (1 MiB).")
                         .arg(english.toString(bytes), english.toString(kMaxPushBytes)));
    }
    if (!ClipboardWriter::write(*text, std::nullopt, pasteboard()))
        return error(QStringLiteral("Couldn't write to the clipboard."));
    history().recordText(*text, std::nullopt, QStringLiteral("AI Tools"), ClipItem::ownBundleID(), clock().now());
    const qint64 count = TextUtil::characterCount(*text);
    m_log.info(QStringLiteral("MCP pushed %1 chars to the clipboard").arg(count));
    return MCPTools::jsonResult({{"pushed", true}, {"charCount", count}});
}

json MCPToolbox::listCustomActions() {
    json list = json::array();
    for (const CustomAction& a : actions().actions()) {
        json entry = {{"id", utf8(JsonUtil::uuidString(a.id))},
                      {"name", utf8(a.name)},
                      {"instructions", utf8(a.prompt)},
                      {"kind", kindName(a.script)}};
        // A webhook's address is often its secret: the assistant sees where it posts, not the whole address.
        if (a.destination) entry["destination"] = utf8(Destination::withoutWebhookSecret(*a.destination));
        if (a.engine) entry["engine"] = utf8(*a.engine);
        list.push_back(std::move(entry));
    }
    const qint64 count = qint64(list.size());
    return MCPTools::jsonResult({{"count", count}, {"actions", std::move(list)}});
}

QCoro::Task<json> MCPToolbox::createCustomAction(json arguments) {
    const auto given = MCPTools::stringArgument(arguments, "name");
    const auto instructions = MCPTools::stringArgument(arguments, "instructions");
    // Kept trimmed, as counted: a name of white space alone is no name.
    const QString name = CustomActionBounds::storedName(given.value_or(QString()));
    if (name.isEmpty() || !instructions || instructions->isEmpty())
        co_return error(QStringLiteral("create_custom_action requires name and instructions."));
    if (const auto tooLong = CustomActionBounds::problem(name, *instructions, std::nullopt)) co_return error(*tooLong);
    if (const auto full = actionCountProblem()) co_return error(*full);
    if (const auto clash = BuiltInActionFork::nameProblem(name, ActionRegistry::builtInTitles())) co_return error(*clash);
    const auto destination = MCPTools::stringArgument(arguments, "destination");
    if (destination)
        if (const auto problem = destinationProblem(*destination)) co_return error(*problem);
    const auto engine = MCPTools::stringArgument(arguments, "engine");
    if (const auto unknown = CustomActionBounds::engineProblem(engine)) co_return error(*unknown);

    const std::shared_ptr<bool> alive = m_alive;
    const CustomActionBuilder builder = m_builder;  // the frame keeps its own while the engine works
    QCoro::Task<CustomActionBuilder::Kind> building = builder.build(name, *instructions);
    const CustomActionBuilder::Kind kind = co_await building;
    if (!*alive) co_return error(QStringLiteral("Quillory can't change custom actions right now — try again in a moment."));

    CustomActionStore::Fields fields;
    fields.name = name;
    fields.prompt = *instructions;
    if (const auto* script = std::get_if<CustomActionBuilder::Script>(&kind))
        fields.script = script->source;
    else
        fields.envelope = isSmartInstructions(*instructions);
    fields.destination = destination;
    fields.engine = engine;
    // The builder's script is held to the same bound as text given by hand.
    if (const auto tooLong = CustomActionBounds::problem(fields.name, fields.prompt, fields.script)) co_return error(*tooLong);
    // Other creates may have been added while this one was built.
    if (const auto full = actionCountProblem()) co_return error(*full);
    const CustomAction created = actions().add(fields);
    m_log.info(QStringLiteral("MCP created custom action %1 → %2").arg(name, QLatin1String(kindName(fields.script))));
    co_return MCPTools::jsonResult({{"created", true},
                                    {"id", utf8(JsonUtil::uuidString(created.id))},
                                    {"name", utf8(created.name)},
                                    {"kind", kindName(created.script)}});
}

std::optional<QString> MCPToolbox::actionCountProblem() {
    if (actions().actions().size() < CustomActionBounds::kMaxActionsFromAssistants) return std::nullopt;
    return QStringLiteral("Quillory already has %1 custom actions — AI Tools can't create more. The user can delete some in "
                          "Quillory's settings.")
        .arg(CustomActionBounds::kMaxActionsFromAssistants);
}

QCoro::Task<json> MCPToolbox::updateCustomAction(json arguments) {
    const auto id = uuidArgument(arguments, "id");
    const auto current = id ? actions().action(*id) : std::nullopt;
    if (!current) co_return error(kNoCustomAction);
    const auto givenName = MCPTools::stringArgument(arguments, "name");
    const QString name = givenName ? CustomActionBounds::storedName(*givenName) : current->name;
    if (name.isEmpty()) co_return error(QStringLiteral("The name can't be empty."));
    if (const auto clash = BuiltInActionFork::nameProblem(name, ActionRegistry::builtInTitles())) co_return error(*clash);
    const auto instructions = MCPTools::stringArgument(arguments, "instructions");
    if (const auto tooLong = CustomActionBounds::problem(name, instructions.value_or(current->prompt), std::nullopt))
        co_return error(*tooLong);
    const auto destination = MCPTools::stringArgument(arguments, "destination");
    if (destination)
        if (const auto problem = destinationProblem(*destination)) co_return error(*problem);
    const auto engine = MCPTools::stringArgument(arguments, "engine");
    if (const auto unknown = CustomActionBounds::engineProblem(engine)) co_return error(*unknown);

    // New instructions or another engine for an action that writes files, posts to the web or
    // runs a program would let an assistant decide what reaches a place only the user may choose.
    const bool rebuilds = instructions && *instructions != current->prompt;
    const bool outward = !destination && current->destination && destinationProblem(*current->destination);
    if (rebuilds && outward)
        co_return error(QStringLiteral(
            "This action sends its result to a file, the web, an app or a shortcut — its instructions can only be changed "
            "in Quillory's settings, not through AI Tools."));
    if (engine && engine != current->engine && outward)
        co_return error(QStringLiteral(
            "This action sends its result to a file, the web, an app or a shortcut — its engine can only be changed in "
            "Quillory's settings, not through AI Tools."));

    std::optional<QString> script = current->script;
    bool envelope = current->isSmart();
    if (rebuilds) {
        const std::shared_ptr<bool> alive = m_alive;
        const CustomActionBuilder builder = m_builder;
        QCoro::Task<CustomActionBuilder::Kind> building = builder.build(name, *instructions);
        const CustomActionBuilder::Kind kind = co_await building;
        if (!*alive)
            co_return error(QStringLiteral("Quillory can't change custom actions right now — try again in a moment."));
        if (const auto* built = std::get_if<CustomActionBuilder::Script>(&kind)) {
            script = built->source;
            envelope = false;
        } else {
            script.reset();
            envelope = isSmartInstructions(*instructions);
        }
    }
    // The action may have been deleted while the builder worked; storing it then would bring it back.
    const auto fresh = actions().action(*id);
    if (!fresh) co_return error(kNoCustomAction);

    CustomActionStore::Fields fields;
    fields.name = name;
    fields.prompt = instructions.value_or(fresh->prompt);
    fields.script = script;
    fields.destination = destination ? destination : fresh->destination;
    fields.envelope = envelope;
    fields.imageSource = fresh->imageSource;
    fields.fileFormat = fresh->fileFormat;
    fields.engine = engine ? engine : fresh->engine;
    fields.usesContext = fresh->wantsContext();
    fields.minOutputRatio = fresh->minOutputRatio;
    fields.forkedFrom = fresh->forkedFrom;
    if (const auto tooLong = CustomActionBounds::problem(fields.name, fields.prompt, fields.script)) co_return error(*tooLong);
    actions().update(*id, fields);
    co_return MCPTools::jsonResult({{"updated", true},
                                    {"id", utf8(JsonUtil::uuidString(*id))},
                                    {"name", utf8(name)},
                                    {"kind", kindName(fields.script)}});
}

json MCPToolbox::deleteCustomAction(const json& arguments) {
    const auto id = uuidArgument(arguments, "id");
    const auto current = id ? actions().action(*id) : std::nullopt;
    if (!current) return error(kNoCustomAction);
    actions().remove(*id);
    return MCPTools::jsonResult(
        {{"deleted", true}, {"id", utf8(JsonUtil::uuidString(*id))}, {"name", utf8(current->name)}});
}

MCPTools::TransformRunner MCPToolbox::runningThrough(ActionExecutor& executor) {
    return [&executor](QString text, TextAction action, std::optional<QString> language) {
        return executor.transformText(std::move(text), std::move(action), std::move(language),
                                      HeadlessActionRun::Caller::aiTools);
    };
}
