#include "App/PhoneTextRoad.h"

#include "Actions/ActionExecutor.h"
#include "Actions/ActionCatalogue.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Platform/UserDefaults.h"
#include "Sync/PhoneSyncAutoAction.h"

PhoneTextRoad::PhoneTextRoad(ClipboardHistoryStore& history, const ActionCatalogue& catalogue,
                             ActionExecutor& executor, UserDefaults& defaults, Clock& clock)
    : m_historyStore(history),
      m_catalogue(catalogue),
      m_executor(executor),
      m_defaults(defaults),
      m_clock(clock) {}

bool PhoneTextRoad::handlePhoneText(const QString& text) {
    const bool recorded =
        m_historyStore.recordText(text, std::nullopt, QStringLiteral("iPhone"), std::nullopt, m_clock.now()).has_value();
    const auto resolution = PhoneSyncAutoAction::resolve(m_catalogue.all(), m_defaults);
    switch (resolution.kind) {
    case PhoneSyncAutoAction::Resolution::Kind::missing:
        m_logger.error(QStringLiteral("Phone sync: chosen action %1 not found").arg(resolution.id));
        return recorded;
    case PhoneSyncAutoAction::Resolution::Kind::ineligible:
        m_logger.error(QStringLiteral("Phone sync: %1")
                           .arg(PhoneSyncAutoAction::blockedMessage(*resolution.action, *resolution.blocker)));
        return recorded;
    case PhoneSyncAutoAction::Resolution::Kind::run:
        m_phoneTexts.append({text, *resolution.action});
        startNextPhoneText();
        return true;
    }
    return recorded;
}

void PhoneTextRoad::startNextPhoneText() {
    if (m_phoneTextTask.isRunning() || m_phoneTexts.isEmpty()) return;
    PendingPhoneText next = m_phoneTexts.takeFirst();
    const CancellationToken token = m_phoneTextTask.start();
    runPhoneText(QPointer<PhoneTextRoad>(this), std::move(next.text), std::move(next.action), token);
}

void PhoneTextRoad::cancelPhoneTexts() {
    m_phoneTexts.clear();
    m_phoneTextTask.cancel();
}

QCoro::Task<> PhoneTextRoad::runPhoneText(QPointer<PhoneTextRoad> self, QString text, TextAction action,
                                          CancellationToken token) {
    self->m_logger.info(QStringLiteral("Phone sync: running %1 on received text").arg(action.title));
    auto transforming = self->m_executor.transformText(text, action, std::nullopt, HeadlessActionRun::Caller::inApp, token);
    const std::optional<QString> result = co_await transforming;
    if (!self || token.isCancelled()) co_return;
    if (result) {
        const QDateTime now = self->m_clock.now();
        Q_EMIT self->resultReady(*result, action.title, now);
        self->m_historyStore.recordText(*result, std::nullopt, action.title + QStringLiteral(" (iPhone)"),
                                        ClipItem::ownBundleID(), now);
    } else {
        self->m_logger.info(QStringLiteral("Phone sync: %1 produced no result").arg(action.title));
    }
    self->m_phoneTextTask.finished(token);
    self->startNextPhoneText();
}
