#include "Popup/OtherAppClicks.h"

#include "Base/Required.h"

#include <QApplication>
#include <QWidget>

namespace {

class ClickSubscription final : public PopupClickMonitor::Subscription {
public:
    ClickSubscription(std::shared_ptr<MouseClickWatch> clicks, std::unique_ptr<MouseClickWatch::Watch> watch)
        : m_clicks(std::move(clicks)), m_watch(std::move(watch)) {}
    ~ClickSubscription() override { m_watch.reset(); }  // before the watcher it belongs to

private:
    std::shared_ptr<MouseClickWatch> m_clicks;
    std::unique_ptr<MouseClickWatch::Watch> m_watch;
};

}  // namespace

bool OtherAppClicks::isOwnWindowAt(QPoint devicePosition) {
    if (!qobject_cast<QApplication*>(qApp)) return false;
    const qreal ratio = qApp->devicePixelRatio();
    const QPoint logical = ratio > 0 ? (QPointF(devicePosition) / ratio).toPoint() : devicePosition;
    QWidget* top = QApplication::topLevelAt(logical);
    return top && top->isVisible();
}

OtherAppClicks::Watcher OtherAppClicks::watcher(std::shared_ptr<MouseClickWatch> clicks, OwnWindowAt ownWindowAt) {
    required(clicks.get(), "click watch");
    required(ownWindowAt, "own-window test");
    return [clicks, ownWindowAt](std::function<void()> onClick) -> std::unique_ptr<PopupClickMonitor::Subscription> {
        if (!onClick) return nullptr;
        auto watch = clicks->watch([onClick, ownWindowAt](const MouseClick& click) {
            if (!ownWindowAt(click.rootPosition)) onClick();
        });
        if (!watch) return nullptr;
        return std::make_unique<ClickSubscription>(clicks, std::move(watch));
    };
}
