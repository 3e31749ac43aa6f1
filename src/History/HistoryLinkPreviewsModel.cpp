#include "History/HistoryLinkPreviewsModel.h"

#include "Base/TextUtil.h"

HistoryLinkPreviewsModel::HistoryLinkPreviewsModel(const HistoryPickerHost& host, QObject* parent)
    : QObject(parent), m_cached(host.cachedPreview), m_fetch(host.fetchPreview), m_onActivity(host.onActivity) {}

std::optional<QString> HistoryLinkPreviewsModel::linkText(const ClipItem& clip) {
    if (!clip.linkURL()) return std::nullopt;
    return TextUtil::trimmedWhitespaceAndNewlines(clip.content.asText()->plain);
}

void HistoryLinkPreviewsModel::prefill(const QList<ClipItem>& rows) {
    if (!m_cached) return;
    bool added = false;
    for (const ClipItem& clip : rows) {
        if (m_previews.contains(clip.id)) continue;
        const auto link = linkText(clip);
        if (!link) continue;
        if (auto preview = m_cached(*link)) {
            m_previews.insert(clip.id, std::move(*preview));
            added = true;
        }
    }
    if (added) Q_EMIT changed();
}

void HistoryLinkPreviewsModel::fetch(const ClipItem& clip) {
    const auto link = linkText(clip);
    if (!link) return;
    if (m_onActivity) m_onActivity();
    m_loading.insert(clip.id);
    Q_EMIT changed();
    if (!m_fetch) {
        m_loading.remove(clip.id);
        Q_EMIT changed();
        return;
    }
    fetchTask(QPointer<HistoryLinkPreviewsModel>(this), m_fetch, clip.id, *link);
}

QCoro::Task<> HistoryLinkPreviewsModel::fetchTask(QPointer<HistoryLinkPreviewsModel> self, HistoryPickerHost::Fetch fetch,
                                                  QUuid id, QString link) {
    auto fetching = fetch(link);
    std::optional<LinkPreview> preview = co_await fetching;
    if (!self) co_return;
    self->m_loading.remove(id);
    if (preview) self->m_previews.insert(id, std::move(*preview));
    Q_EMIT self->changed();
}
