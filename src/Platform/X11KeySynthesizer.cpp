#include "Platform/X11KeySynthesizer.h"

#include "Platform/X11KeyTap.h"

X11KeySynthesizer::X11KeySynthesizer(X11KeyTap* tap) : m_tap(tap) {
    if (!m_tap) {
        m_own = std::make_unique<X11KeyTap>();
        m_tap = m_own.get();
    }
}

X11KeySynthesizer::~X11KeySynthesizer() = default;

bool X11KeySynthesizer::post(const KeyChord& chord) { return m_tap->post(chord); }
