#pragma once

#include "Clipboard/PasteSynthesizer.h"

// Counts the pastes asked of it; each one is reported posted while `posts` is true.
class FakePasteSynthesizer final : public PasteSynthesizer {
public:
    bool synthesizePaste() override {
        ++pastes;
        return posts;
    }

    int pastes = 0;
    bool posts = true;
};
