#include "HotKeys/HotKeyOption.h"

namespace {

HotKeyOption make(const char* id, quint32 keyCode, quint32 carbon, const char* equivalent, quint32 cocoa) {
    HotKeyOption o;
    o.id = QString::fromLatin1(id);
    o.label = KeyLabel::label(o.id);
    o.keyCode = keyCode;
    o.carbonModifiers = carbon;
    o.keyEquivalent = QString::fromLatin1(equivalent);
    o.cocoaModifiers = cocoa;
    return o;
}

}  // namespace

KeyChord HotKeyOption::chord() const { return KeyLabel::chord(id).value_or(KeyChord{}); }

const QList<HotKeyOption>& HotKeyOption::all() {
    static const QList<HotKeyOption> options = {
        make("cmd-shift-v", 9, 0x300, "v", 0x120000),   make("cmd-shift-7", 26, 0x300, "7", 0x120000),
        make("cmd-shift-2", 19, 0x300, "2", 0x120000),  make("cmd-shift-9", 25, 0x300, "9", 0x120000),
        make("ctrl-shift-4", 21, 0x1200, "4", 0x60000), make("opt-shift-4", 21, 0xA00, "4", 0xA0000),
        make("opt-shift-e", 14, 0xA00, "e", 0xA0000),   make("cmd-shift-e", 14, 0x300, "e", 0x120000),
        make("opt-shift-d", 2, 0xA00, "d", 0xA0000),    make("cmd-shift-d", 2, 0x300, "d", 0x120000),
    };
    return options;
}

const QList<HotKeyOption>& HotKeyOption::dictateExtras() {
    static const QList<HotKeyOption> options = {
        make("shift-space", 49, 0x200, " ", 0x20000),
        make("ctrl-space", 49, 0x1000, " ", 0x40000),
        make("cmd-space", 49, 0x100, " ", 0x100000),
    };
    return options;
}

const QList<HotKeyOption>& HotKeyOption::dictateChoices() {
    static const QList<HotKeyOption> options = all() + dictateExtras();
    return options;
}

std::optional<HotKeyOption> HotKeyOption::option(const QString& id) {
    for (const auto& o : all())
        if (o.id == id) return o;
    for (const auto& o : dictateExtras())
        if (o.id == id) return o;
    return std::nullopt;
}
