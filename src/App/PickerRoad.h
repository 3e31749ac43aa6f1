#pragma once

#include "Actions/ActionSequence.h"
#include "Actions/AutoActionRules.h"
#include "Actions/TextAction.h"
#include "Base/TaskSlot.h"
#include "Clipboard/ClipItem.h"
#include "Clipboard/CopyEvent.h"
#include "History/HistoryImageAction.h"
#include "Platform/Logger.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ActionCatalogue;
class ActionExecutor;
class ActionSequenceStore;
class ClipboardHistoryStore;
class Clock;
class HistoryWindows;
class ImageRoad;
class Pasteboard;
class PasteInterceptor;
class PopupPanelController;
class UserDefaults;

// The history picker's and manager's road: what the picker may offer for a clip or a stack,
// pasting a clip or a stack, and running actions and prompts on clips from history.
class PickerRoad : public QObject {
public:
    struct Collaborators {
        HistoryWindows& windows;
        ClipboardHistoryStore& history;
        const ActionSequenceStore& sequences;
        const ActionCatalogue& catalogue;
        PopupPanelController& popup;
        PasteInterceptor& interceptor;
        ActionExecutor& executor;
        ImageRoad& images;
        Pasteboard& pasteboard;
        Clock& clock;
        const UserDefaults& defaults;
        std::function<void()> cancelInFlightWork;
    };
    explicit PickerRoad(Collaborators collaborators);

    // Connects the picker's and the manager window's requests.
    void wire();

    // The stack's text clips joined by line feeds; image clips add nothing.
    static QString stackText(const QList<ClipItem>& clips);
    // The short kind label of a clip ("Link", "Rich Text", …; "Text" without a kind).
    static QString kindLabel(const ClipItem& clip);
    // What the popup says when the window the picker was opened over did not come back.
    static QString pasteTargetMissedMessage(const QString& appName);
    // The automatic rule's target a pick of this clip runs instead of pasting it.
    std::optional<AutoActionRules::Target> defaultAutoTarget(const ClipItem& clip);
    void handleHistoryPaste(const ClipItem& clip, bool plainOnly);
    void pasteHistoryItem(const ClipItem& clip, bool plainOnly);
    // The manager window's copy: the clip back on the clipboard, no paste.
    void copyHistoryItem(const ClipItem& clip);
    void runHistoryAction(const ClipItem& clip, const TextAction& action, const std::optional<QString>& language);
    void runHistorySequence(const ClipItem& clip, const ActionSequence& sequence, const QList<TextAction>& steps);
    void runHistoryPrompt(const ClipItem& clip, const QString& prompt);
    void runHistoryImageAction(const ClipItem& clip, const HistoryImageAction& entry);
    void pasteStack(const QList<ClipItem>& clips);
    void runStackAction(const QList<ClipItem>& clips, const TextAction& action, const std::optional<QString>& language);
    void cancelStack() { m_stackTask.cancel(); }

private:
    // The idle paste of what the clipboard holds.
    void pasteCurrent();
    // Whether the picker's delivery in progress may type into its window (true outside one).
    bool pickerMayPaste() const;
    void showPasteTargetMissed();
    // After a pick was written: the paste into the picker's window, or why there is none.
    void pasteWrittenPick(const QString& untrustedLine);
    // Writes a text clip back with its rich flavors; its copy event.
    CopyEvent writeClipBack(const ClipItem& clip);
    std::optional<QByteArray> readClipImage(const ClipItem& clip) const;
    struct StackRun {
        QList<ClipItem> clips;
        QStringList texts;
        TextAction action;
        std::optional<QString> language;
        QString title;
        bool mayPaste = true;
    };
    static QCoro::Task<> runStackTask(QPointer<PickerRoad> self, StackRun run, CancellationToken token);

    HistoryWindows& m_windows;
    ClipboardHistoryStore& m_historyStore;
    const ActionSequenceStore& m_sequences;
    const ActionCatalogue& m_catalogue;
    PopupPanelController& m_popup;
    PasteInterceptor& m_interceptor;
    ActionExecutor& m_executor;
    ImageRoad& m_images;
    Pasteboard& m_pasteboard;
    Clock& m_clock;
    const UserDefaults& m_defaults;
    std::function<void()> m_cancelInFlightWork;
    Logger m_logger{QStringLiteral("app")};
    TaskSlot m_stackTask;
};
