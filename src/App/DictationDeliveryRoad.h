#pragma once

#include "Actions/DictationAutomation.h"
#include "Actions/DictationAutomationRunner.h"
#include "Actions/PopupPhase.h"
#include "Base/TaskSlot.h"
#include "Platform/Logger.h"
#include "Platform/Workspace.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

class ActionCatalogue;
class ActionExecutor;
class ClipboardHistoryStore;
class Clock;
class Pasteboard;
class PasteInterceptor;
class PopupPanelController;
class UserDefaults;

// Where a dictation's text goes: the post-dictation steps (the popup shows the run step by
// step, the runner's effects write the clipboard, paste into the program the user dictated for
// and run actions) and segmented dictation (each closed segment is delivered at once while one
// history clip grows with the session).
class DictationDeliveryRoad : public QObject {
public:
    // The engine named in the popup's results of a dictation.
    static inline const QString kDictationEngineName = QStringLiteral("PocketSphinx");

    DictationDeliveryRoad(PopupPanelController& popup, PasteInterceptor& interceptor, ClipboardHistoryStore& history,
                          const ActionCatalogue& catalogue, ActionExecutor& executor, Pasteboard& pasteboard, Workspace& workspace,
                          UserDefaults& defaults, Clock& clock);

    // A new session: its paste target (also the segments' pinned target) and nothing delivered yet.
    void resetDictationSegmentSession(const std::optional<RunningApp>& pinning);
    const std::optional<RunningApp>& dictationPasteTarget() const { return m_dictationPasteTarget; }
    void setDictationPasteTarget(const std::optional<RunningApp>& target) { m_dictationPasteTarget = target; }
    bool didSegment() const { return m_dictationDidSegment; }
    int segmentsDelivered() const { return m_dictationSegmentsDelivered; }
    // Drops the post-dictation steps and the segment delivery in flight.
    void cancelDictationAutomation();
    void showDictationResult(const PopupPhase::Done& done);

    void runDictationAutomation(const QList<DictationAutomation::Step>& steps, const DictationTranscript& transcript);
    bool writeDictationResult(const DictationAutomationRunner::Delivery& delivery);
    void dictationSegmentClosed(const DictationTranscript& segment);
    void recordDictationSessionText(const QString& text);
    void startDictationSegmentDrain();
    void finishSegmentedDictation(const DictationTranscript& tail);

private:
    static QCoro::Task<> runDictationSteps(QPointer<DictationDeliveryRoad> self, QList<DictationAutomation::Step> steps,
                                           DictationTranscript transcript, QList<TextAction> actions,
                                           QString description, CancellationToken token);
    void dictationStepsEnded(const DictationAutomationRunner::Outcome& outcome, const QList<DictationAutomation::Step>& steps,
                             const DictationTranscript& transcript, const QString& description);
    static QCoro::Task<std::optional<QString>> pasteDictationResult(QPointer<DictationDeliveryRoad> self,
                                                                    DictationAutomationRunner::Delivery delivery,
                                                                    CancellationToken token);
    static QCoro::Task<> drainDictationSegments(QPointer<DictationDeliveryRoad> self, CancellationToken token);
    static QCoro::Task<> deliverDictationSegment(QPointer<DictationDeliveryRoad> self, DictationTranscript segment,
                                                 CancellationToken token);
    // Nothing when pasted; `notPosted` is set when the paste keys could not be posted.
    std::optional<QString> pasteDictationSegment(const DictationAutomationRunner::Delivery& delivery,
                                                 const std::optional<RunningApp>& target, bool* notPosted = nullptr);
    bool writeDictationSegment(const QString& text);
    void finishSegmentTail(const DictationTranscript& tail);
    std::optional<RunningApp> liveDictationTarget(const std::optional<RunningApp>& app);

    PopupPanelController& m_popup;
    PasteInterceptor& m_interceptor;
    ClipboardHistoryStore& m_historyStore;
    const ActionCatalogue& m_catalogue;
    ActionExecutor& m_executor;
    Pasteboard& m_pasteboard;
    Workspace& m_workspace;
    UserDefaults& m_defaults;
    Clock& m_clock;
    Logger m_logger{QStringLiteral("app")};
    TaskSlot m_dictationAutomationTask;
    TaskSlot m_dictationSegmentTask;
    std::optional<RunningApp> m_dictationPasteTarget;
    std::optional<RunningApp> m_dictationSegmentTarget;
    bool m_dictationDidSegment = false;
    int m_dictationSegmentsDelivered = 0;
    std::optional<QUuid> m_dictationSessionClipID;
    QString m_dictationSessionText;
    qint64 m_dictationAutomationChangeCount = 0;
    QList<DictationTranscript> m_pendingDictationSegments;
    // The tail of a segmented dictation, waiting for the segments before it to be delivered.
    std::optional<DictationTranscript> m_dictationTail;
    // The tail of a segmented dictation while its steps run: kept in the clip if they are cancelled.
    std::optional<QString> m_tailInFlight;
};
