#include "Popup/PopupKeyboardRows.h"

#include <algorithm>

namespace {
const QString kPromptRowID = QStringLiteral("adhoc-prompt-row");
const QString kRemoveRowID = QStringLiteral("remove-from-history");
const QString kLanguageSeparator = QStringLiteral("::");
}  // namespace

PopupKeyboardRows::PopupKeyboardRows(PopupModel& model) : m_model(model) {}

QList<PopupKeyboardRows::Row> PopupKeyboardRows::rows() const {
    QList<Row> rows;
    const auto& expanded = m_model.expandedActionID();
    for (const TextAction& action : m_model.actions()) {
        rows.append(Row{action.id, action});
        if (action.languages && expanded && *expanded == action.id)
            for (const QString& language : *action.languages)
                rows.append(Row{action.id + kLanguageSeparator + language, action, language});
    }
    for (const PopupModel::SequenceItem& item : m_model.sequences()) {
        Row row{item.id()};
        row.sequence = item;
        rows.append(row);
    }
    Row prompt{kPromptRowID};
    prompt.isPrompt = true;
    rows.append(prompt);
    if (m_model.historyItemID()) {
        Row remove{kRemoveRowID};
        remove.isRemove = true;
        rows.append(remove);
    }
    return rows;
}

bool PopupKeyboardRows::move(int step) {
    const QList<Row> all = rows();
    if (all.isEmpty()) return false;
    const auto& selected = m_model.selectedRowID();
    qsizetype index = -1;
    if (selected)
        for (qsizetype i = 0; i < all.size(); ++i)
            if (all[i].id == *selected) { index = i; break; }
    qsizetype chosen;
    if (index < 0) chosen = step >= 1 ? 0 : all.size() - 1;
    else chosen = std::clamp<qsizetype>(index + step, 0, all.size() - 1);
    m_model.setSelectedRowID(all[chosen].id);
    return true;
}

std::optional<PopupKeyboardRows::Row> PopupKeyboardRows::selected() const {
    const auto& selected = m_model.selectedRowID();
    if (!selected) return std::nullopt;
    const QList<Row> all = rows();
    auto it = std::find_if(all.begin(), all.end(), [&](const Row& r) { return r.id == *selected; });
    if (it == all.end()) return std::nullopt;
    return *it;
}

void PopupKeyboardRows::toggleLanguages(const TextAction& action) {
    if (m_model.expandedActionID() == action.id) {
        m_model.setExpandedActionID(std::nullopt);
        return;
    }
    m_model.setExpandedActionID(action.id);
    const QString first = action.languages->isEmpty() ? QString() : action.languages->front();
    m_model.setSelectedRowID(action.id + kLanguageSeparator + first);
}
