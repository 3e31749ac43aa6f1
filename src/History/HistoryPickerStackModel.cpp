#include "History/HistoryPickerStackModel.h"

#include <algorithm>

HistoryPickerStackModel::HistoryPickerStackModel(ActionsFor actionsFor) : m_actionsFor(std::move(actionsFor)) {}

std::optional<int> HistoryPickerStackModel::order(const ClipItem& clip) const {
    for (int i = 0; i < m_clips.size(); ++i)
        if (m_clips[i].id == clip.id) return i + 1;
    return std::nullopt;
}

bool HistoryPickerStackModel::toggle(const std::optional<ClipItem>& clip) {
    if (!clip || clip->content.isImage()) return false;
    const auto at = std::find_if(m_clips.begin(), m_clips.end(), [&](const ClipItem& c) { return c.id == clip->id; });
    if (at != m_clips.end()) m_clips.erase(at);
    else m_clips.append(*clip);
    m_actions = m_actionsFor ? m_actionsFor(m_clips) : QList<TextAction>();
    return true;
}

bool HistoryPickerStackModel::move(const QUuid& id, int step) {
    const auto at = std::find_if(m_clips.begin(), m_clips.end(), [&](const ClipItem& c) { return c.id == id; });
    if (at == m_clips.end()) return false;
    const int index = int(at - m_clips.begin());
    const int target = std::min(int(m_clips.size()) - 1, std::max(0, index + step));
    if (target == index) return false;
    m_clips.swapItemsAt(index, target);
    return true;
}

void HistoryPickerStackModel::clear() {
    m_clips.clear();
    m_actions.clear();
}
