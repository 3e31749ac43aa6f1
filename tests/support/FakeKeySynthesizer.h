#pragma once

#include "Platform/KeySynthesizer.h"

#include <QList>

// Records what would have been posted; `fails` makes every post fail.
class FakeKeySynthesizer final : public KeySynthesizer {
public:
    bool fails = false;
    QList<KeyChord> posted;
    bool post(const KeyChord& chord) override {
        if (fails) return false;
        posted.append(chord);
        return true;
    }
};
