#include "Dictation/DictationWarmup.h"

DictationWarmup& DictationWarmup::shared() {
    static DictationWarmup instance;
    return instance;
}

// No speech engine is built in yet, so there is nothing to load ahead of time.
void DictationWarmup::prewarm() { ++m_count; }
