#include "Popup/PopupWindow.h"

#include "Actions/BuiltInActionGuide.h"
#include "Base/Required.h"
#include "Popup/KeylessPanel.h"
#include "Popup/PopupView.h"

namespace {
// A built-in action's row shows the guide's subtitle, and its summary as the tooltip.
std::optional<PopupRowGuide> builtInGuide(const QString& actionID) {
    const auto entry = BuiltInActionGuide::entry(actionID);
    if (!entry) return std::nullopt;
    return PopupRowGuide{entry->subtitle, entry->summary};
}
}  // namespace

PopupWindow PopupWindow::keyless(PopupModel& model, std::function<void()> onResize, Clock& clock,
                                 std::shared_ptr<const DesktopCompositor> compositor,
                                 std::function<void(const QUrl&)> openURL, std::function<bool()> popupKeysWork) {
    required(compositor.get(), "compositor");
    PopupViewOptions options{.clock = &clock, .guide = builtInGuide, .openURL = required(std::move(openURL), "link opener")};
    options.compositor = std::move(compositor);
    options.promptKeyWorks = required(std::move(popupKeysWork), "popup key probe");
    auto panel = std::make_unique<KeylessPanel>(new PopupView(model, std::move(options)), std::move(onResize));
    QWidget* widget = panel->widget();
    return PopupWindow{std::move(panel), widget};
}
