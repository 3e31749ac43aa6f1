#include "Actions/CopyDecision.h"

#include "Actions/ActionShare.h"
#include "Base/ProductInfo.h"
#include "Base/TextUtil.h"

namespace {

std::optional<SharedAction> sharedActionIn(const QString& text) {
    // Longer than any share text once trimmed: refused before a copy of it is made.
    const auto bounded = TextUtil::trimmedWithin(text, ActionShare::kMaxBytes);
    if (!bounded) return std::nullopt;
    const QString trimmed = bounded->toString();
    // The share link's page does not hand the action to the program here, so a copied link
    // is offered exactly as a copied share text is.
    auto shared = ActionShare::parse(trimmed);
    if (!shared) shared = ActionShare::parseShareLink(trimmed, ProductInfo::kWebsite);
    return shared;
}

}  // namespace

CopyDecision CopyDecision::ofText(const CopyEvent& event, const Situation& situation, const Rules& rules) {
    return decide(&event, event.sourceBundleID, situation, rules);
}

CopyDecision CopyDecision::ofImage(const ImageCopyEvent& event, const Situation& situation, const Rules& rules) {
    return decide(nullptr, event.sourceBundleID, situation, rules);
}

CopyDecision CopyDecision::decide(const CopyEvent* text, const std::optional<QString>& sourceBundleID,
                                  const Situation& situation, const Rules& rules) {
    CopyDecision d;
    const bool excluded = sourceBundleID && rules.isExcluded && rules.isExcluded(*sourceBundleID);
    // While dictating the clipboard carries the dictation's own text round: kept, never acted on.
    if (situation.dictating) {
        d.records = !excluded;
        return d;
    }
    if (situation.trigger == PopupTrigger::armedCopy) {
        d.disarmsShortcut = true;
        if (!situation.shortcutArmed) {
            d.records = !excluded;
            return d;
        }
    }
    // A shared action is offered wherever it was copied, and is not kept as a clip.
    if (text) {
        if (auto shared = sharedActionIn(text->text)) {
            d.popup = Popup::installOffer;
            d.sharedAction = std::move(shared);
            return d;
        }
    }
    if (excluded) {
        d.quietInExcludedApp = true;
        return d;
    }
    d.records = true;
    if (text && !text->isTooLong && rules.autoAction) {
        if (auto match = rules.autoAction(*text); match && (match->target.isSequence() || match->target.action)) {
            d.popup = match->showsMenu ? Popup::armedRule : Popup::runningRule;
            d.rule = std::move(match);
            return d;
        }
    }
    if (situation.trigger == PopupTrigger::never) return d;
    d.popup = text ? Popup::actions : Popup::image;
    return d;
}

bool CopyDecision::captureOpensPopup(PopupTrigger trigger, bool watcherRunning, bool enabled, bool dictating,
                                     bool clipboardChanged) {
    if (trigger == PopupTrigger::everyCopy && watcherRunning) return false;
    return enabled && !dictating && clipboardChanged;
}
