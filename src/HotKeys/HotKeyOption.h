#pragma once

#include "Platform/KeyLabel.h"

#include <QList>
#include <QString>

#include <optional>

// One global hot-key choice from the fixed tables. The numbers are the portable key code and
// modifier masks, kept so stored choices and the conflict rules stay portable; `chord()` is
// the combination on this platform.
struct HotKeyOption {
    QString id;
    QString label;
    quint32 keyCode = 0;
    quint32 carbonModifiers = 0;
    QString keyEquivalent;
    quint32 cocoaModifiers = 0;

    KeyChord chord() const;

    // The ten combinations offered for every hot key, in table order.
    static const QList<HotKeyOption>& all();
    // The three space-bar combinations offered only for dictation.
    static const QList<HotKeyOption>& dictateExtras();
    // all() followed by dictateExtras().
    static const QList<HotKeyOption>& dictateChoices();
    // The option with this id from all(), else from dictateExtras(); nothing otherwise.
    static std::optional<HotKeyOption> option(const QString& id);
};
