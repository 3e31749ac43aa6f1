#pragma once

#include "Platform/DesktopCompositor.h"

// A screen with or without a compositing manager, as the test sets it.
class FakeDesktopCompositor final : public DesktopCompositor {
public:
    explicit FakeDesktopCompositor(bool compositing) : compositing(compositing) {}

    bool compositing;
    bool isCompositing() const override { return compositing; }
};
