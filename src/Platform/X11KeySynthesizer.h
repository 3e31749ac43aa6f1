#pragma once

#include "Platform/KeySynthesizer.h"

class X11KeyTap;

// Posts keys through XTEST on the key tap's connection, so that a key the tap has grabbed is
// let through for the post and the tap knows the post for ours.
class X11KeySynthesizer final : public KeySynthesizer {
public:
    explicit X11KeySynthesizer(X11KeyTap& tap) : m_tap(tap) {}
    bool post(const KeyChord& chord) override;

private:
    X11KeyTap& m_tap;
};
