#include "History/HistoryPickerFooter.h"

#include "History/HistoryPickerModel.h"
#include "Platform/KeyLabel.h"

namespace {

using Hint = HistoryPickerFooter::Hint;

QString key(int k, Qt::KeyboardModifiers modifiers = {}) { return KeyLabel::label(KeyChord{k, modifiers}); }
// Two keys under one hint: "Up/Down", "Ctrl+Up/Down".
QString keys(int first, int second, Qt::KeyboardModifiers modifiers = {}) {
    return key(first, modifiers) + QLatin1Char('/') + key(second);
}

}  // namespace

QString HistoryPickerFooter::countText(const HistoryPickerModel& model, int filteredCount) {
    if (model.list().isStackMode() && !model.chooser().choices())
        return QString::number(model.stack().clips().size()) + QStringLiteral(" stacked");
    if (model.list().isGroupMode()) {
        int groups = 0;
        for (const auto& entry : model.groups().entries())
            if (entry.asGroup()) ++groups;
        if (groups > 0)
            return QStringLiteral("%1 groups \u00B7 %2 clips").arg(groups).arg(filteredCount);
    }
    return QString::number(filteredCount);
}

HistoryPickerFooter HistoryPickerFooter::of(const HistoryPickerModel& model) {
    HistoryPickerFooter f;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const auto selected = model.selectedItem();
    const bool continues = selected && selected->generatedByLabel();
    const Hint paste{key(Qt::Key_Return), QStringLiteral("paste")};
    const Hint pin{key(Qt::Key_P, ctrl), QStringLiteral("pin")};
    const Hint remove{key(Qt::Key_D, ctrl), QStringLiteral("delete")};
    const Hint follow{key(Qt::Key_Return, Qt::ShiftModifier), QStringLiteral("continue")};
    if (model.shortcuts().assigningFor()) {
        f.state = 1;
        f.message = QStringLiteral("Press a letter to set a paste shortcut — paste it later with %1 then that letter. "
                                   "%2 to skip.")
                        .arg(key(Qt::Key_Tab), key(Qt::Key_Escape));
    } else if (model.shortcuts().awaiting()) {
        f.state = 2;
        f.hints = {{QStringLiteral("press a key"), QStringLiteral("paste its clip")}, {key(Qt::Key_Escape), QStringLiteral("cancel")}};
    } else if (model.chooser().choices()) {
        f.state = 3;
        f.hints = {{key(Qt::Key_Return), model.chooser().item() ? QStringLiteral("run action") : QStringLiteral("run on stack")},
                   {keys(Qt::Key_Up, Qt::Key_Down), QStringLiteral("choose")},
                   {key(Qt::Key_Escape), QStringLiteral("back")}};
    } else if (model.list().isStackMode()) {
        f.state = 4;
        f.hints = {{key(Qt::Key_Return), QStringLiteral("add/remove")},
                   {key(Qt::Key_Return, ctrl), QStringLiteral("paste")},
                   {keys(Qt::Key_Up, Qt::Key_Down, ctrl), QStringLiteral("reorder")},
                   {key(Qt::Key_K, ctrl), QStringLiteral("action")}};
    } else if (model.list().isPromptMode()) {
        f.state = 5;
        f.hints = {{key(Qt::Key_Return), QStringLiteral("run prompt")}, {keys(Qt::Key_Up, Qt::Key_Down), QStringLiteral("pick clip")}};
    } else if (model.list().isGroupMode() && model.listFocused()) {
        f.state = 6;
        f.hints = {paste,
                   {key(Qt::Key_Right), QStringLiteral("expand")},
                   {key(Qt::Key_Left), QStringLiteral("collapse")},
                   {key(Qt::Key_K, ctrl), QStringLiteral("action")},
                   remove};
    } else if (model.listFocused()) {
        f.state = 7;
        f.hints = {paste, {key(Qt::Key_Right), QStringLiteral("action")}};
        if (continues) f.hints.append(follow);
        f.hints << pin << Hint{key(Qt::Key_Left), QStringLiteral("search")} << remove;
    } else {
        f.state = 8;
        f.hints = {paste, {key(Qt::Key_Down), QStringLiteral("navigate")}};
        if (continues) f.hints.append(follow);
        f.hints << pin << remove;
        if (model.shortcuts().hasShortcuts()) f.hints.append({key(Qt::Key_Tab), QStringLiteral("shortcut")});
    }
    f.filterHint = !model.list().availableTypes().isEmpty() && !model.shortcuts().assigningFor() && !model.shortcuts().awaiting() &&
                   !model.chooser().choices() && !model.listFocused();
    f.count = countText(model, int(model.list().filtered().size()));
    return f;
}
