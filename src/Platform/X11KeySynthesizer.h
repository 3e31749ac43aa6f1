#pragma once

#include "Platform/KeySynthesizer.h"

#include <memory>

class X11KeyTap;

// Posts keys through XTEST. Given the running key tap, it posts on the tap's connection so
// that a key the tap has grabbed is let through for the post.
class X11KeySynthesizer final : public KeySynthesizer {
public:
    explicit X11KeySynthesizer(X11KeyTap* tap = nullptr);
    ~X11KeySynthesizer() override;
    bool post(const KeyChord& chord) override;

private:
    std::unique_ptr<X11KeyTap> m_own;
    X11KeyTap* m_tap;
};
