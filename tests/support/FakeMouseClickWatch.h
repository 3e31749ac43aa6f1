#pragma once

#include "Platform/MouseClickWatch.h"

#include <map>

// A click watch driven by the test: click() reaches every watch held at that moment.
class FakeMouseClickWatch final : public MouseClickWatch {
public:
    bool available = true;

    bool isAvailable() const override { return available; }
    std::unique_ptr<Watch> watch(Handler handler) override {
        if (!available) return nullptr;
        const int id = m_nextId++;
        m_handlers[id] = std::move(handler);
        struct Held : Watch {
            FakeMouseClickWatch* owner;
            int id;
            Held(FakeMouseClickWatch* o, int i) : owner(o), id(i) {}
            ~Held() override { owner->m_handlers.erase(id); }
        };
        return std::make_unique<Held>(this, id);
    }

    int watching() const { return int(m_handlers.size()); }
    void click(QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        const auto handlers = m_handlers;
        for (const auto& [id, h] : handlers) h(MouseClick{button, at});
    }

private:
    std::map<int, Handler> m_handlers;
    int m_nextId = 1;
};
