#pragma once

#include "Platform/RegionSelector.h"

#include <QPointer>

#include <memory>
#include <vector>

class RegionOverlay;

// The tool on X11: each screen is grabbed and covered by a frameless window showing the grab
// dimmed; a drag draws the selection undimmed with its size, the release ends it, Escape or a
// click without a drag cancels. The overlay takes the keyboard while it shows.
class X11RegionSelector final : public RegionSelector {
public:
    X11RegionSelector();
    ~X11RegionSelector() override;
    void select(std::function<void(Outcome)> done) override;

    // The overlay windows while they show (for tests and the benchmark).
    std::vector<QWidget*> overlays() const;

private:
    void finish(Outcome outcome);

    std::vector<std::unique_ptr<RegionOverlay>> m_overlays;
    std::function<void(Outcome)> m_done;
};
