#pragma once

#include "Actions/ActionRegistry.h"
#include "Popup/PopupPanelController.h"
#include "Popup/KeylessPanel.h"
#include "support/FakePopupPanel.h"

// A popup controller's environment of plain doubles: a FakePopupPanel (handed out through
// `panel`, with `window` as the popup's own Qt window, if any), no stored sequences, a clipboard
// that takes no writes and stays at change count 0, the pointer at (400, 400) on one 1600×1000
// screen, no clicks in other programs, no modal window and the built-in actions. Tests replace
// what they look at.
inline PopupPanelController::Environment popupDoubles(Clock& clock, UserDefaults& defaults,
                                                      FakePopupPanel** panel = nullptr, QWidget* window = nullptr) {
    PopupPanelController::Environment env;
    env.clock = &clock;
    env.defaults = &defaults;
    env.makeWindow = [panel, window](PopupModel&, std::function<void()> onResize) {
        auto fake = std::make_unique<FakePopupPanel>(std::move(onResize));
        if (panel) *panel = fake.get();
        return PopupWindow{std::move(fake), window};
    };
    env.actionCatalogue = [] { return ActionRegistry::defaults(); };
    env.runnableSequences = [](const QList<TextAction>&) {
        return QList<std::pair<ActionSequence, QList<TextAction>>>{};
    };
    env.writeOwnText = [](const QString&) { return false; };
    env.changeCount = [] { return qint64(0); };
    env.pointerLocation = [] { return QPointF(400, 400); };
    env.screens = [] { return QList<PopupPlacement::Screen>{{QRectF(0, 0, 1600, 1000), QRectF(0, 0, 1600, 1000)}}; };
    env.watchOtherAppClicks = [](std::function<void()>) { return std::unique_ptr<PopupClickMonitor::Subscription>(); };
    env.hasModalWindow = [] { return false; };
    return env;
}

// The same, but with the program's own keyless window (its widget in `window`) at the real
// pointer on the real screens, asking the application for modal windows: for tests on a display.
inline PopupPanelController::Environment popupOnTheDisplay(Clock& clock, UserDefaults& defaults, QWidget*& window) {
    PopupPanelController::Environment env = popupDoubles(clock, defaults);
    env.makeWindow = [&window](PopupModel&, std::function<void()> onResize) {
        auto keyless = std::make_unique<KeylessPanel>(nullptr, std::move(onResize));
        window = keyless->widget();
        return PopupWindow{std::move(keyless), window};
    };
    env.pointerLocation = PopupPlacement::qtPointerLocation;
    env.screens = PopupPlacement::qtScreens;
    env.hasModalWindow = PopupClickMonitor::applicationHasModalWindow;
    return env;
}
