#include "Settings/ActionReview.h"

#include "Actions/ActionRegistry.h"
#include "Actions/BuiltInActionGuide.h"
#include "Actions/Destination.h"
#include "Actions/ImageSource.h"
#include "Platform/AppleScriptRunner.h"
#include "Base/TextUtil.h"
#include "Settings/ActionBuilderModel.h"

namespace ActionReview {

namespace {

const QString kEmptyOutput = QStringLiteral("(empty — no result)");

std::optional<TextAction> forkSource(const ActionDraft& view) {
    if (!view.forkSourceID) return std::nullopt;
    for (const TextAction& action : ActionRegistry::defaults())
        if (action.id == *view.forkSourceID) return action;
    return std::nullopt;
}

std::optional<Row> banner(const ActionDraft& view) {
    Row row{1};
    if (view.importedShare) {
        // A shared name is someone else's text: a direction override in it could make it read
        // as another name (or file), so it shows as written.
        row.lines.append({QStringLiteral("tray.and.arrow.down"),
                          QStringLiteral("Imported action “") + TextUtil::withVisibleBidiMarks(view.newActionName) +
                              QStringLiteral("” — review what it does before saving."),
                          Role::orange});
        if (view.importRenamedFrom) {
            const bool builtIn = BuiltInActionFork::nameProblem(*view.importRenamedFrom, ActionRegistry::builtInTitles()).has_value();
            row.lines.append({QStringLiteral("character.cursor.ibeam"),
                              QStringLiteral("Renamed from “") + TextUtil::withVisibleBidiMarks(*view.importRenamedFrom) +
                                  (builtIn ? QStringLiteral("” — that’s a built-in action’s name")
                                           : QStringLiteral("” — you already have an action of that name")) +
                                  QStringLiteral(", and two actions sharing one are ambiguous wherever an action is "
                                                 "referenced by name."),
                              Role::secondary});
        }
        for (const QString& point : view.importReviewPoints)
            row.lines.append({QStringLiteral("exclamationmark.triangle.fill"), point, Role::orange});
        return row;
    }
    if (const auto source = forkSource(view); source && !view.reconstructingID) {
        row.lines.append({QStringLiteral("arrow.triangle.branch"),
                          QStringLiteral("Your own version of the built-in “") + source->title +
                              QStringLiteral("”. Saving adds it as a new custom action — “") + source->title +
                              QStringLiteral("” is untouched, and anything already pointing at it keeps working."),
                          Role::secondary});
        return row;
    }
    return std::nullopt;
}

Row kind(const ActionBuilderModel& model, const std::optional<QString>& script) {
    const ActionDraft& view = model.draft();
    Row row{2};
    if (!script) {
        row.lines.append(
            {QStringLiteral("sparkles"),
             model.isSmart(script)
                 ? QStringLiteral("Smart action — the AI replies with a command (open a link, produce text, or nothing) and "
                                  "Quillory carries it out. Runs on-device even for \"open\"-style requests.")
                 : QStringLiteral("Runs as an AI prompt each time you use it."),
             Role::secondary});
        return row;
    }
    row.lines.append({QStringLiteral("function"),
                      QStringLiteral("Runs as a script — no AI at run time, so it's fast and consistent."), Role::secondary});
    row.lines.append({{}, QStringLiteral("Tried on sample text:"), Role::secondary});
    if (view.scriptPreview)
        for (const auto& pair : *view.scriptPreview)
            row.samples.append({pair.first, pair.second.isEmpty() ? kEmptyOutput : pair.second,
                                pair.second.startsWith(QLatin1String("error: ")) ? Role::red : Role::primary});
    if (view.importScriptError)
        row.lines.append({QStringLiteral("exclamationmark.triangle.fill"),
                          QStringLiteral("This shared script didn't pass Quillory's safety checks (") +
                              *view.importScriptError + QStringLiteral("). It won't be installed."),
                          Role::red});
    return row;
}

QString imageNote(ImageSource source) {
    const char* what = source == ImageSource::ocr      ? "extracted text"
                       : source == ImageSource::colors ? "dominant colors"
                                                       : "stats (size, brightness, hue)";
    return QStringLiteral("This action appears in the popup for screenshots and copied images, running on the image's ") +
           QLatin1String(what) + QLatin1Char('.');
}

}  // namespace

const QList<QPair<QString, QString>>& runOnItems() {
    static const QList<QPair<QString, QString>> items = {
        {QStringLiteral("Copied text"), QString()},
        {QStringLiteral("Screenshot — extracted text"), QStringLiteral("ocr")},
        {QStringLiteral("Screenshot — dominant colors"), QStringLiteral("colors")},
        {QStringLiteral("Screenshot — image stats"), QStringLiteral("stats")},
    };
    return items;
}

const QList<QPair<QString, QString>>& saveAsItems() {
    static const QList<QPair<QString, QString>> items = {
        {QStringLiteral("Auto — let Quillory decide"), QString()},
        {QStringLiteral("Markdown (.md)"), QStringLiteral("md")},
        {QStringLiteral("Plain text (.txt)"), QStringLiteral("txt")},
        {QStringLiteral("JSON (.json)"), QStringLiteral("json")},
        {QStringLiteral("CSV (.csv)"), QStringLiteral("csv")},
        {QStringLiteral("HTML (.html)"), QStringLiteral("html")},
    };
    return items;
}

const QList<QPair<QString, QString>>& runWithItems() {
    static const QList<QPair<QString, QString>> items = {
        {QStringLiteral("Default (follow Settings)"), QString()},
        {QStringLiteral("Local Model"), QStringLiteral("mlx")},
        {QStringLiteral("Ollama"), QStringLiteral("ollama")},
    };
    return items;
}

QString percentText(double ratio) { return QString::asprintf("%.0f%%", ratio * 100); }

QList<Row> rows(const ActionBuilderModel& model) {
    const ActionDraft& view = model.draft();
    const std::optional<QString>& script = view.reviewScript;
    const bool smart = model.isSmart(script);
    QList<Row> list;
    if (auto first = banner(view)) list.append(*first);
    list.append(kind(model, script));
    if (!script && view.scriptGenerationFailed)
        list.append(Row{3, {},
                        {{{}, QStringLiteral("Couldn't build a reliable script for this task — the engines kept producing "
                                             "invalid code, so the AI version is kept."),
                          Role::orange}}});

    list.append(Row{4, QStringLiteral("Run on")});
    if (const auto source = imageSourceFromRawValue(view.reviewImageSource))
        list.append(Row{5, {}, {{{}, imageNote(*source), Role::secondary}}});

    Row destination{6, QStringLiteral("Send the result to")};
    // Kept for stored actions' sake, but these apps cannot be reached here: say so where it is chosen.
    if (const auto parsed = Destination::parse(view.reviewDestination)) {
        const auto k = parsed->kind();
        if (k == Destination::Kind::notes || k == Destination::Kind::textEdit || k == Destination::Kind::reminders)
            if (const auto reason = model.appleScript().unavailableReason())
                destination.lines.append({QStringLiteral("exclamationmark.triangle"), *reason + QLatin1Char('.'), Role::orange});
    }
    list.append(destination);

    if (view.reviewDestination.startsWith(QLatin1String("file:")))
        list.append(Row{7, QStringLiteral("Save as"),
                        {{{}, QStringLiteral("Auto lets the AI name the file and pick the extension."), Role::secondary}}});
    if (!script && !smart) {
        list.append(Row{
            8, QStringLiteral("Give this action your working context"),
            {{{},
              view.reviewUsesContext
                  ? QStringLiteral(
                        "This action also sees the app you're working in, your last few clips, and the last thing Quillory "
                        "pasted — so it can continue a previous result, match what you're writing, or work across several "
                        "copies. All of it stays on this computer. Clips from Excluded Apps are never included, nothing is "
                        "included while history is paused, and an AI tool running this action through AI Tools gets none of "
                        "it — only the text it asked about.")
                  : QStringLiteral("Off — this action only ever sees the text you ran it on. Turn this on for actions like "
                                   "“continue this” or “draft a reply” that need to know what you're working on."),
              Role::secondary}}});
        if (view.reviewMinOutputRatio) {
            const QString label = QStringLiteral("Reject a result shorter than ") + percentText(*view.reviewMinOutputRatio) +
                                  QStringLiteral(" of the original");
            list.append(Row{
                9, label,
                {view.reviewKeepsLengthGuard
                     ? Line{{}, QStringLiteral("Kept from the built-in. A result that short means the model dropped content "
                                               "rather than corrected it, so Quillory treats the run as a failure and leaves "
                                               "your text alone. Turn this off only if your version is meant to shorten the text."),
                            Role::secondary}
                     : Line{{}, QStringLiteral("Off — your version can return a result of any length, including one much "
                                               "shorter than what you gave it. Nothing will catch a model that quietly drops "
                                               "sentences."),
                            Role::orange}}});
        }
    }
    if (!script)
        list.append(Row{10, QStringLiteral("Run with"),
                        {{{}, QStringLiteral("Pin this action to one engine, or leave on Default to use your preferred engine "
                                             "with automatic fallback."),
                          Role::secondary}}});
    // Row 11 ("New Shortcut…") needs the Shortcuts app, which this desktop does not have.
    Row buttons{12};
    buttons.buttons = {{QStringLiteral("Cancel"), true},
                       {script ? QStringLiteral("Use AI Instead") : QStringLiteral("Try as a Script"), true},
                       {QStringLiteral("Save Action"), model.canSave()}};
    list.append(buttons);
    return list;
}

std::optional<Row> row(const ActionBuilderModel& model, int number) {
    for (const Row& r : rows(model))
        if (r.number == number) return r;
    return std::nullopt;
}

}  // namespace ActionReview
