#include "Images/ScreenCapturer.h"

#include <QBuffer>

ScreenCapturer::ScreenCapturer(RegionSelector& selector, Pasteboard& pasteboard)
    : m_selector(selector), m_pasteboard(pasteboard) {}

ScreenCapturer::~ScreenCapturer() { *m_alive = false; }

void ScreenCapturer::run(Completion completion) {
    m_waiting.push_back(std::move(completion));
    if (m_waiting.size() > 1) return;  // joins the open tool
    std::weak_ptr<bool> alive = m_alive;
    m_selector.select([this, alive](RegionSelector::Outcome outcome) {
        if (alive.lock() && *alive.lock()) finish(std::move(outcome));
    });
}

void ScreenCapturer::finish(RegionSelector::Outcome outcome) {
    Result result = Result::finished;
    QString reason;
    if (outcome.kind == RegionSelector::Outcome::Kind::failed) {
        result = Result::failed;
        reason = outcome.reason;
    } else if (outcome.kind == RegionSelector::Outcome::Kind::selected) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!outcome.image.save(&buffer, "PNG")) {
            result = Result::failed;
            reason = QStringLiteral("the image couldn\u2019t be made");
        } else {
            Pasteboard& board = m_pasteboard;
            if (!board.write({{PasteboardType::png, png}})) {
                result = Result::failed;
                reason = QStringLiteral("the clipboard didn\u2019t take the image");
            }
        }
    }
    if (result == Result::failed) m_log.error(QStringLiteral("Region capture failed: %1").arg(reason));
    const std::vector<Completion> waiting = std::move(m_waiting);
    m_waiting.clear();
    for (const Completion& completion : waiting) completion(result, reason);
}
