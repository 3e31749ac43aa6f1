#pragma once

// Prepares the speech engine in the background, without downloading a model.
class DictationWarmup {
public:
    static DictationWarmup& shared();
    // Cheap to call again. Counts its calls, so the start-up delay can be checked.
    void prewarm();
    int prewarmCount() const { return m_count; }

private:
    int m_count = 0;
};
