#pragma once

// The program's own on/off switch (the status menu's Enabled). Built before every road that
// asks it, so they can be handed it; only the status menu's road turns it.
class ProgramSwitch {
public:
    bool isOn() const { return m_on; }
    void set(bool on) { m_on = on; }

private:
    bool m_on = true;
};
