#pragma once

#include "Actions/TextAction.h"
#include "Base/TaskSlot.h"
#include "Platform/Logger.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

class ActionCatalogue;
class ActionExecutor;
class ClipboardHistoryStore;
class Clock;
class UserDefaults;

// The phone text road: a text from the phone's inbox is recorded, the phone action runs on it
// without the popup, one text at a time, and its result is announced for the phone and goes
// into the history.
class PhoneTextRoad : public QObject {
    Q_OBJECT
public:
    PhoneTextRoad(ClipboardHistoryStore& history, const ActionCatalogue& catalogue, ActionExecutor& executor,
                  UserDefaults& defaults, Clock& clock);

    // Records a text from the phone and queues the phone action on it; true when the text was
    // kept (recorded, or taken by an action that can run).
    bool handlePhoneText(const QString& text);
    void startNextPhoneText();
    void cancelPhoneTexts();

Q_SIGNALS:
    // The phone action's result, for the phone's outbox; announced before it goes into history.
    void resultReady(const QString& result, const QString& actionTitle, const QDateTime& at);

private:
    static QCoro::Task<> runPhoneText(QPointer<PhoneTextRoad> self, QString text, TextAction action,
                                      CancellationToken token);

    ClipboardHistoryStore& m_historyStore;
    const ActionCatalogue& m_catalogue;
    ActionExecutor& m_executor;
    UserDefaults& m_defaults;
    Clock& m_clock;
    Logger m_logger{QStringLiteral("app")};
    // Phone texts run one at a time, in arrival order.
    struct PendingPhoneText {
        QString text;
        TextAction action;
    };
    QList<PendingPhoneText> m_phoneTexts;
    TaskSlot m_phoneTextTask;
};
