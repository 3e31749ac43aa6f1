#pragma once

#include <QtGlobal>

// A per-thread working list lent out for one call: fresh lists the size of a long text run to
// a few hundred kilobytes, and each fresh one costs more in page faults than filling it, so the
// list is kept for the next call, unless it grew past a bound.
template <typename List>
class KeptList {
public:
    static constexpr qsizetype kLimit = qsizetype(1) << 16;

    explicit KeptList(List& list) : m_list(list) {}
    KeptList(const KeptList&) = delete;
    KeptList& operator=(const KeptList&) = delete;
    ~KeptList() {
        if (qsizetype(m_list.capacity()) > kLimit) m_list = List();
    }
    List& operator*() { return m_list; }

private:
    List& m_list;
};
