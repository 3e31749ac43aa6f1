// The coordinator's phone text road: a text from the phone's inbox is recorded, the phone
// action runs on it without the popup, one text at a time, and its result goes back to the
// phone and into the history.
#include "App/AppCoordinator.h"

#include "Actions/ActionRegistry.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Platform/UserDefaults.h"
#include "Sync/PhoneSyncAutoAction.h"

bool AppCoordinator::handlePhoneText(const QString& text) {
    const bool recorded =
        m_historyStore->recordText(text, std::nullopt, QStringLiteral("iPhone"), std::nullopt, m_clock.now()).has_value();
    const auto resolution = PhoneSyncAutoAction::resolve(ActionRegistry::all(), UserDefaults::standard());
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

void AppCoordinator::startNextPhoneText() {
    if (m_phoneTextTask.isRunning() || m_phoneTexts.isEmpty()) return;
    PendingPhoneText next = m_phoneTexts.takeFirst();
    const CancellationToken token = m_phoneTextTask.start();
    runPhoneText(QPointer<AppCoordinator>(this), std::move(next.text), std::move(next.action), token);
}

void AppCoordinator::cancelPhoneTexts() {
    m_phoneTexts.clear();
    m_phoneTextTask.cancel();
}

QCoro::Task<> AppCoordinator::runPhoneText(QPointer<AppCoordinator> self, QString text, TextAction action,
                                           CancellationToken token) {
    self->m_logger.info(QStringLiteral("Phone sync: running %1 on received text").arg(action.title));
    auto transforming = self->executor().transformText(text, action, std::nullopt, HeadlessActionRun::Caller::inApp, token);
    const std::optional<QString> result = co_await transforming;
    if (!self || token.isCancelled()) co_return;
    if (result) {
        const QDateTime now = self->m_clock.now();
        self->m_phoneSync.publishResult(*result, action.title, now);
        self->m_historyStore->recordText(*result, std::nullopt, action.title + QStringLiteral(" (iPhone)"),
                                         ClipItem::ownBundleID(), now);
    } else {
        self->m_logger.info(QStringLiteral("Phone sync: %1 produced no result").arg(action.title));
    }
    self->m_phoneTextTask.finished(token);
    self->startNextPhoneText();
}
