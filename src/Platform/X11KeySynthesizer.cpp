#include "Platform/X11KeySynthesizer.h"

#include "Platform/X11KeyTap.h"

bool X11KeySynthesizer::post(const KeyChord& chord) { return m_tap.post(chord); }
