#pragma once

#include "App/AppCoordinator.h"
#include "CoordinatorFixture.h"
#include "Platform/SystemClock.h"
#include "Platform/X11GlobalHotKeys.h"
#include "Platform/X11KeySynthesizer.h"
#include "Platform/X11KeyTap.h"
#include "Platform/X11OwnPostGuards.h"

#include <memory>

// The coordinator with the desktop's real hot keys and tray, over the fixture's other doubles.
struct RealHotKeysFixture : CoordinatorFixture {
    // Posted keys lift the hot keys\' grabs, as in the program.
    X11OwnPostGuards x11PostGuards;
    X11GlobalHotKeys x11HotKeys{x11PostGuards};
    // The real tap tells its own posts apart on real time, as the program's does.
    SystemClock x11Clock;
    X11KeyTap x11Tap{x11Clock, x11PostGuards};
    X11KeySynthesizer x11Synthesizer{x11Tap};
    // The coordinator's hot keys let go of their grabs before the desktop's hot keys go.
    ~RealHotKeysFixture() { coordinator.reset(); }
    // `realPaste` posts the program's pastes on the display; `realTap` alone intercepts the
    // user's paste shortcut there but keeps the fixture's record of what would be posted.
    AppCoordinator& startWithDesktop(bool realPaste = false, bool realTap = false) {
        AppCoordinator::Environment env = environment();
        env.globalHotKeys = &x11HotKeys;
        if (realPaste || realTap) env.keyTap = &x11Tap;
        if (realPaste) env.keySynthesizer = &x11Synthesizer;
        env.trayIcon = true;
        coordinator = std::make_unique<AppCoordinator>(std::move(env));
        coordinator->start();
        testing_support::drainEvents();
        return *coordinator;
    }
};
