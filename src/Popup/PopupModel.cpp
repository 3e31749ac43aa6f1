#include "Popup/PopupModel.h"

#include "Actions/ActionRegistry.h"
#include "Base/TextUtil.h"

#include <algorithm>

QString PopupModel::SequenceItem::id() const {
    return QStringLiteral("sequence-") + sequence.id.toString(QUuid::WithoutBraces).toUpper();
}

PopupModel::PopupModel(QObject* parent) : QObject(parent), m_actions(ActionRegistry::defaults()) {}

#define POPUP_MODEL_SETTER(Name, member, FieldName)   \
    void PopupModel::Name(decltype(member) value) {   \
        member = std::move(value);                    \
        Q_EMIT changed(Field::FieldName);             \
    }

POPUP_MODEL_SETTER(setPhase, m_phase, phase)
POPUP_MODEL_SETTER(setExpandedActionID, m_expandedActionID, expandedActionID)
POPUP_MODEL_SETTER(setFolderQuery, m_folderQuery, folderQuery)
POPUP_MODEL_SETTER(setPromptQuery, m_promptQuery, promptQuery)
POPUP_MODEL_SETTER(setResultExpanded, m_resultExpanded, resultExpanded)
POPUP_MODEL_SETTER(setPopupWidth, m_popupWidth, popupWidth)
POPUP_MODEL_SETTER(setSequences, m_sequences, sequences)
POPUP_MODEL_SETTER(setArmedActionID, m_armedActionID, armedActionID)
POPUP_MODEL_SETTER(setSelectedRowID, m_selectedRowID, selectedRowID)
POPUP_MODEL_SETTER(setHistoryItemID, m_historyItemID, historyItemID)
POPUP_MODEL_SETTER(setImageChainActions, m_imageChainActions, imageChainActions)

#undef POPUP_MODEL_SETTER

void PopupModel::setActions(QList<TextAction> actions) {
    if (actions.size() > kMostActions) actions.resize(kMostActions);
    m_actions = std::move(actions);
    Q_EMIT changed(Field::actions);
}

PopupModel::Table PopupModel::table(const QString& text) {
    if (m_tableMemo && m_tableMemo->text == text) return m_tableMemo->table;
    ++m_tableParses;
    Table table;
    table.rows = TabularResult::parse(text);
    if (table.rows) table.numeric = TabularResult::numericColumns(*table.rows);
    m_tableMemo = TableMemo{text, table};
    return table;
}

double PopupModel::messageWidth(const QString& message) {
    const double n = double(TextUtil::characterCount(message));
    return std::min(std::max(n / 3 * 7.1 + 48, kMinWidth), kMaxMessageWidth);
}
