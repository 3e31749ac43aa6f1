#pragma once

#include "Clipboard/ClipItem.h"
#include "Clipboard/LinkPreview.h"
#include "History/HistoryPickerHost.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

// The link previews of the picker's rows: the cached ones of the rows being laid out, and the
// ones fetched when a row asks.
class HistoryLinkPreviewsModel : public QObject {
    Q_OBJECT
public:
    explicit HistoryLinkPreviewsModel(const HistoryPickerHost& host, QObject* parent = nullptr);

    // The link text of a clip that is one web link (the key the preview cache uses).
    static std::optional<QString> linkText(const ClipItem& clip);

    // By clip id.
    const QHash<QUuid, LinkPreview>& byClip() const { return m_previews; }
    const QSet<QUuid>& loading() const { return m_loading; }

    // Takes the cached previews of these rows (never the network).
    void prefill(const QList<ClipItem>& rows);
    // Fetches the preview of one row.
    void fetch(const ClipItem& clip);

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<> fetchTask(QPointer<HistoryLinkPreviewsModel> self, HistoryPickerHost::Fetch fetch, QUuid id,
                                   QString link);

    const HistoryPickerHost::Cached m_cached;
    const HistoryPickerHost::Fetch m_fetch;
    const std::function<void()> m_onActivity;
    QHash<QUuid, LinkPreview> m_previews;
    QSet<QUuid> m_loading;
};
