#pragma once

#include "Actions/TextAction.h"
#include "Clipboard/ClipItem.h"
#include "Clipboard/LinkPreview.h"
#include "History/HistoryImageAction.h"

#include <QImage>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

// What the picker's host (the window controller) hands the picker: one function per callback.
// An unset function does nothing, or answers an empty list, "Text" or no ranking.
struct HistoryPickerHost {
    // `searchHits`: per item, whether the history's search for the query keeps it, as the list
    // already knows; empty when it does not.
    using Rank = std::function<QCoro::Task<std::optional<QList<ClipItem>>>(QString query, QList<ClipItem> items,
                                                                          std::vector<bool> searchHits)>;
    using Cached = std::function<std::optional<LinkPreview>(const QString& link)>;
    using Fetch = std::function<QCoro::Task<std::optional<LinkPreview>>(QString link)>;

    std::function<QString(const ClipItem&)> typeTag;
    std::function<void(const ClipItem&, bool plainOnly)> onPaste;
    std::function<QList<TextAction>(const ClipItem&)> actionsFor;
    std::function<void(const ClipItem&, const TextAction&, const std::optional<QString>& language)> onRunSpecificAction;
    std::function<QList<HistoryImageAction>(const ClipItem&)> imageActionsFor;
    std::function<void(const ClipItem&, const HistoryImageAction&)> onRunImageAction;
    std::function<void()> onClose;
    std::function<void()> onActivity;
    std::function<void(bool inside)> onHoverChange;
    std::function<void(const std::optional<ClipItem>&)> onSelectionChange;
    std::function<void(const ClipItem&, const QString& prompt)> onRunPrompt;
    std::function<QList<TextAction>(const QList<ClipItem>&)> stackActionsFor;
    std::function<void(const QList<ClipItem>&)> onPasteStack;
    std::function<void(const QList<ClipItem>&, const TextAction&, const std::optional<QString>& language)> onRunStackAction;
    // Meaning-based ranking of the clips for a query; nothing when it has no ranking to give.
    Rank rank;
    // Link previews: from the cache only (never the network), and fetched on request.
    Cached cachedPreview;
    Fetch fetchPreview;
    // A preview's site icon, read from the cache; nothing when it has none.
    std::function<std::optional<QImage>(const LinkPreview&)> favicon;
};
