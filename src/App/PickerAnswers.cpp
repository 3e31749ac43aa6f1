#include "App/PickerAnswers.h"

#include "Actions/ActionCatalogue.h"
#include "Actions/ImageSourceTable.h"
#include "App/PickerRoad.h"
#include "Base/Clock.h"
#include "Base/TextUtil.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/SemanticHistorySearch.h"
#include "Platform/KeySynthesizer.h"

#include <QSet>

#include <optional>

PickerAnswers::PickerAnswers(const ActionCatalogue& catalogue, Clock& clock, KeySynthesizer& keySynthesizer,
                             SemanticHistorySearch& semantic)
    : m_catalogue(catalogue), m_clock(clock), m_keySynthesizer(keySynthesizer), m_semantic(semantic) {}

HistoryWindowController::Queries PickerAnswers::queries() {
    return HistoryWindowController::Queries{
        .typeTag = &PickerRoad::kindLabel,
        .actionsFor = [this](const ClipItem& clip) { return historyActions(clip); },
        .imageActionsFor = [this](const ClipItem& clip) { return historyImageActions(clip); },
        .stackActionsFor = [this](const QList<ClipItem>& clips) { return stackActions(clips); },
        .rank = [this](QString query, QList<ClipItem> items, std::vector<bool> searchHits) {
            return m_semantic.rank(std::move(query), std::move(items), std::move(searchHits));
        },
        .deleteCharsBeforePaste = [this](int count) { deleteCharsBeforePaste(count); }};
}

CopyEvent PickerAnswers::clipCopyEvent(const ClipItem& clip, qint64 changeCount, bool hasRichText, const QDateTime& now) {
    CopyEvent event;
    event.text = clip.content.asText() ? clip.content.asText()->plain : QString();
    event.changeCount = changeCount;
    event.sourceApp = clip.sourceApp;
    event.sourceBundleID = clip.sourceBundleID;
    event.timestamp = now;
    event.isTooLong = TextUtil::characterCount(event.text) > CopyEvent::kTooLongCharacters;
    event.hasRichText = hasRichText;
    return event;
}

QList<TextAction> PickerAnswers::historyActions(const ClipItem& clip) const {
    const auto* text = clip.content.asText();
    if (!text) return {};
    const CopyEvent event = clipCopyEvent(clip, 0, text->richFilename.has_value(), m_clock.now());
    QList<TextAction> offered;
    for (const TextAction& action : m_catalogue.all())
        if (!action.imageSource && action.applies(event)) offered.append(action);
    return offered;
}

QList<HistoryImageAction> PickerAnswers::historyImageActions(const ClipItem& clip) const {
    if (!clip.content.isImage()) return {};
    QList<HistoryImageAction> offered;
    for (ImageSource source : {ImageSource::ocr, ImageSource::colors, ImageSource::stats})
        offered.append(HistoryImageAction{imageSourcePickerID(source), imageSourceTitle(source), source, std::nullopt});
    for (const TextAction& action : m_catalogue.all())
        if (action.imageSource) offered.append(HistoryImageAction{action.id, action.title, *action.imageSource, action});
    return offered;
}

QList<TextAction> PickerAnswers::stackActions(const QList<ClipItem>& clips) const {
    std::optional<QSet<QString>> common;
    for (const ClipItem& clip : clips) {
        if (!clip.content.isText()) continue;
        QSet<QString> ids;
        for (const TextAction& action : historyActions(clip)) ids.insert(action.id);
        if (common)
            common->intersect(ids);
        else
            common = std::move(ids);
    }
    if (!common || common->isEmpty()) return {};
    QList<TextAction> offered;
    for (const TextAction& action : m_catalogue.all())
        if (common->contains(action.id) && !action.envelope && !action.destination) offered.append(action);
    return offered;
}

void PickerAnswers::deleteCharsBeforePaste(int count) {
    for (int n = 0; n < count; ++n) m_keySynthesizer.post(KeyChord{Qt::Key_Backspace, {}});
}
