#include "Actions/ActionContext.h"

#include "Clipboard/ClipItem.h"
#include "Clipboard/LastPasteRecorder.h"
#include "Base/TextUtil.h"

#include <algorithm>

namespace {

std::optional<QString> condensedName(const std::optional<QString>& name) {
    if (!name) return std::nullopt;
    const QString condensed = ActionContext::condense(*name, 60);
    if (condensed.isEmpty()) return std::nullopt;
    return condensed;
}

}  // namespace

ActionContext ActionContext::build(const QString& input, const QList<ClipItem>& clips, const Frontmost& frontmost,
                                   const std::optional<LastPaste>& lastPaste, bool historyRecording,
                                   const QString& ownBundleID, const std::optional<QString>& ownAppName,
                                   const std::function<bool(const QString&)>& isExcluded) {
    const auto excluded = [&](const std::optional<QString>& bundleID) {
        return bundleID && isExcluded && isExcluded(*bundleID);
    };
    if (excluded(frontmost.bundleID)) return {};

    ActionContext context;
    context.frontmostApp = condensedName(frontmost.name);
    const QString trimmedInput = TextUtil::trimmedWhitespaceAndNewlines(input);
    if (!historyRecording) return context;

    QList<ClipItem> sorted = clips;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ClipItem& a, const ClipItem& b) { return a.lastCopied > b.lastCopied; });
    for (const ClipItem& clip : sorted) {
        if (context.recentClips.size() == 3) break;
        if (excluded(clip.sourceBundleID)) continue;
        QString text;
        if (const auto* t = clip.content.asText()) {
            text = t->plain;
        } else {
            if (!clip.ocrText || clip.ocrText->isEmpty()) continue;
            text = *clip.ocrText;
        }
        if (TextUtil::trimmedWhitespaceAndNewlines(text) == trimmedInput) continue;
        Clip entry;
        entry.text = condense(text, 280);
        if (entry.text.isEmpty()) continue;
        entry.sourceApp = condensedName(clip.sourceApp);
        if (clip.content.isText() && clip.sourceBundleID == ownBundleID && clip.sourceApp && !clip.sourceApp->isEmpty() &&
            clip.sourceApp != ownAppName)
            entry.generatedBy = condensedName(clip.sourceApp);
        context.recentClips.append(entry);
    }

    if (lastPaste && !excluded(lastPaste->intoBundleID)) {
        const QString text = condense(lastPaste->text, 280);
        if (!text.isEmpty() && TextUtil::trimmedWhitespaceAndNewlines(lastPaste->text) != trimmedInput) {
            context.lastPaste = Paste{text, condensedName(lastPaste->intoApp), lastPaste->intoBundleID};
        }
    }
    return context;
}
