#pragma once

#include "Actions/AutoActionRules.h"
#include "Actions/SharedAction.h"
#include "Clipboard/CopyEvent.h"
#include "Images/ImageCopyEvent.h"

#include <QString>

#include <functional>
#include <optional>

// What happens to one copy, text or image: whether the history keeps it, whether the copy
// shortcut's arm is spent, and what the popup opens with (the actions, the image tools, an
// install offer for a shared action, or an automatic rule, armed or running). The roads carry
// the decision out; the rule itself reads nothing but what it is handed.
struct CopyDecision {
    // How copies open the popup: never, every copy, or only a copy the copy shortcut armed.
    enum class PopupTrigger { never, everyCopy, armedCopy };

    struct Situation {
        bool dictating = false;
        PopupTrigger trigger = PopupTrigger::everyCopy;
        // The copy shortcut was pressed just before this copy.
        bool shortcutArmed = false;
    };

    struct Rules {
        // Whether Quillory stays quiet in the program with this desktop id.
        std::function<bool(const QString& bundleID)> isExcluded;
        // The automatic rule for a text copy, if one fits; asked only for a copy it may run on.
        std::function<std::optional<AutoActionRules::Match>(const CopyEvent&)> autoAction;
    };

    enum class Popup {
        none,
        actions,       // the popup's action list for the text
        image,         // the popup's image tools
        installOffer,  // the copy is a shared action: offer to install it
        armedRule,     // an automatic rule that waits in the popup for a click
        runningRule,   // an automatic rule that runs at once
    };

    bool records = false;
    bool disarmsShortcut = false;
    // An excluded program kept the popup from opening; worth a line in the log.
    bool quietInExcludedApp = false;
    Popup popup = Popup::none;
    std::optional<SharedAction> sharedAction;    // with `installOffer`
    std::optional<AutoActionRules::Match> rule;  // with `armedRule` and `runningRule`

    // Whatever runs in the popup gives way to a copy that opens it.
    bool cancelsInFlightWork() const { return popup != Popup::none; }

    static CopyDecision ofText(const CopyEvent& event, const Situation& situation, const Rules& rules);
    static CopyDecision ofImage(const ImageCopyEvent& event, const Situation& situation, const Rules& rules);

    // Whether a finished region capture opens the image popup itself: not when every copy
    // opens it anyway and the watcher will see the capture, not while off or dictating, and
    // only when the capture changed the clipboard.
    static bool captureOpensPopup(PopupTrigger trigger, bool watcherRunning, bool enabled, bool dictating,
                                  bool clipboardChanged);

private:
    // `text` is the copy's text event; nothing for an image.
    static CopyDecision decide(const CopyEvent* text, const std::optional<QString>& sourceBundleID,
                               const Situation& situation, const Rules& rules);
};
