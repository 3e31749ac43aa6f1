#pragma once

#include "Actions/TextAction.h"
#include "Base/TaskSlot.h"
#include "Platform/Logger.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

class ActionCatalogue;
class ActionExecutor;
class ClipboardHistoryStore;
class Clock;
class PhoneSyncManager;
class UserDefaults;

// The phone text road: a text from the phone's inbox is recorded, the phone action runs on it
// without the popup, one text at a time, and its result goes back to the phone and into the
// history.
class PhoneTextRoad : public QObject {
public:
    PhoneTextRoad(PhoneSyncManager& phoneSync, ClipboardHistoryStore& history, const ActionCatalogue& catalogue,
                  ActionExecutor& executor,
                  UserDefaults& defaults, Clock& clock);

    // Records a text from the phone and queues the phone action on it; true when the text was
    // kept (recorded, or taken by an action that can run).
    bool handlePhoneText(const QString& text);
    void startNextPhoneText();
    void cancelPhoneTexts();

private:
    static QCoro::Task<> runPhoneText(QPointer<PhoneTextRoad> self, QString text, TextAction action,
                                      CancellationToken token);

    PhoneSyncManager& m_phoneSync;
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
