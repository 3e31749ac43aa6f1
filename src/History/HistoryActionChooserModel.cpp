#include "History/HistoryActionChooserModel.h"

#include "Actions/CustomActionBounds.h"

#include <algorithm>

const QString HistoryActionChooserModel::kFollowUpID = QStringLiteral("history.continue-follow-up");

const StackActionChoice& HistoryActionChooserModel::followUpChoice() {
    static const StackActionChoice choice = [] {
        TextAction action;
        action.id = kFollowUpID;
        action.title = QStringLiteral("Continue");
        action.systemImage = QStringLiteral("arrow.turn.down.right");
        return StackActionChoice{kFollowUpID, QStringLiteral("Continue with a follow-up prompt…"), action, std::nullopt};
    }();
    return choice;
}

QList<StackActionChoice> HistoryActionChooserModel::flattenChoices(const QList<TextAction>& actions) {
    QList<StackActionChoice> out;
    for (const TextAction& action : actions) {
        // A custom action's name from an older file may be far longer than a name may be now.
        const QString title = CustomActionBounds::shownName(action.title);
        if (!action.languages) {
            out.append({action.id, title, action, std::nullopt});
            continue;
        }
        for (const QString& language : *action.languages)
            out.append({action.id + QStringLiteral("::") + language, title + QStringLiteral(" \u2192 ") + language, action,
                        language});
    }
    return out;
}

std::optional<StackActionChoice> HistoryActionChooserModel::current() const {
    if (!m_choices || m_selection < 0 || m_selection >= m_choices->size()) return std::nullopt;
    return (*m_choices)[m_selection];
}

void HistoryActionChooserModel::open(QList<StackActionChoice> choices, std::optional<ClipItem> item) {
    m_item = std::move(item);
    m_selection = 0;
    m_choices = std::move(choices);
}

void HistoryActionChooserModel::close() {
    m_choices.reset();
    m_item.reset();
}

void HistoryActionChooserModel::move(int step) {
    if (!m_choices || m_choices->isEmpty()) return;
    m_selection = std::min(int(m_choices->size()) - 1, std::max(0, m_selection + step));
}
