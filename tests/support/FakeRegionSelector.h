#pragma once

#include "Platform/RegionSelector.h"

// A screenshot tool the test drives: it stays open until the test ends the selection.
class FakeRegionSelector final : public RegionSelector {
public:
    int opened = 0;
    void select(std::function<void(Outcome)> done) override {
        ++opened;
        m_done = std::move(done);
    }
    bool isOpen() const { return bool(m_done); }
    // Ends the open selection as the user would.
    void drag(QImage image) { end({Outcome::Kind::selected, std::move(image), {}}); }
    void escape() { end({Outcome::Kind::cancelled, {}, {}}); }
    void failToGrab() { end({Outcome::Kind::failed, {}, QStringLiteral("the screen couldn\u2019t be read")}); }

private:
    void end(Outcome outcome) {
        auto done = std::move(m_done);
        m_done = nullptr;
        if (done) done(std::move(outcome));
    }
    std::function<void(Outcome)> m_done;
};
