#include "Platform/X11OwnPostGuards.h"

int X11OwnPostGuards::add(Guard guard) {
    m_guards.append({++m_next, std::move(guard)});
    return m_next;
}

void X11OwnPostGuards::remove(int id) {
    m_guards.removeIf([id](const std::pair<int, Guard>& g) { return g.first == id; });
}

void X11OwnPostGuards::around(const KeyChord& posted, bool before) const {
    const auto guards = m_guards;  // a guard may add or remove guards
    for (const auto& g : guards) g.second(posted, before);
}
