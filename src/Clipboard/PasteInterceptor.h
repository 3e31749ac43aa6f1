#pragma once

#include "Clipboard/PasteSynthesizer.h"
#include "Platform/KeySynthesizer.h"
#include "Platform/KeyTap.h"
#include "Platform/Workspace.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class LastPasteRecorder;
class Pasteboard;

// The coordinator's answer for an intercepted paste shortcut.
enum class PasteKeyDecision { passThrough, interceptAndShowHistory, interceptAndPasteOriginal };
// A popup key reported by the key tap.
enum class PopupNavKey { up, down, select, prompt };

// Watches the user's keys through the key tap: the paste shortcut that may open the history
// picker, the copy shortcut that becomes an ordinary copy and shows the popup, the popup's
// keys while it shows, and the typed trigger ("/pick"). Posts the synthesized paste.
// Typed keys are never logged: the tap also sees what is typed into password fields.
class PasteInterceptor : public QObject, public PasteSynthesizer {
    Q_OBJECT
public:
    // What the interceptor asks at a key, answered at once on the tap's turn. An empty question
    // reads as no: the key passes (for the paste key, as passThrough).
    struct Questions {
        std::function<PasteKeyDecision()> decidePasteKey{};
        std::function<bool()> isPopupVisible{};
        std::function<bool()> isHistoryVisible{};
        // True when the popup used the key (it is then swallowed).
        std::function<bool(PopupNavKey)> handlePopupKey{};
    };

    // `lastPaste` is told of each paste this posts; `workspace` names the program it goes into;
    // `pasteboard` holds what a paste into a selection-only terminal pastes.
    PasteInterceptor(KeyTap& tap, KeySynthesizer& synthesizer, LastPasteRecorder& lastPaste, Workspace& workspace,
                     Pasteboard& pasteboard, Questions questions, QObject* parent = nullptr);
    ~PasteInterceptor() override;

    static constexpr qsizetype kTypedBufferLimit = 64;

    // Trigger fields; nothing = off. Setting one updates the keys the tap must swallow.
    std::optional<Qt::KeyboardModifiers> triggerModifier() const { return m_triggerModifier; }
    std::optional<Qt::KeyboardModifiers> copyTriggerModifier() const { return m_copyTriggerModifier; }
    std::optional<QString> pickTextTrigger() const { return m_pickTextTrigger; }
    void setTriggerModifier(std::optional<Qt::KeyboardModifiers> modifier);
    void setCopyTriggerModifier(std::optional<Qt::KeyboardModifiers> modifier);
    void setPickTextTrigger(std::optional<QString> trigger);
    // Whether a trigger is set (the tap then watches what is typed, not only the popup's keys).
    bool watchesTriggers() const;

    // Installs the tap; true when it runs (also when it already did), false without trust
    // or when the tap cannot be made.
    bool start();
    void stop();
    bool isRunning() const { return m_tap.isRunning(); }
    // Whether the desktop lets Quillory watch and post keys (XTEST and RECORD present).
    bool isTrusted() const { return m_tap.isTrusted(); }
    // There is no trust prompt on X11: an empty string when trusted, else what is missing.
    QString promptAndOpenAccessibilitySettings() const;

    // The popup was shown or hidden: its keys are grabbed only while it shows, whatever the
    // triggers; a key the popup does not use then reaches the program whole.
    void popupVisibilityChanged() { refreshSwallowedKeys(); }
    // The combinations the tap must swallow now.
    QList<KeyChord> swallowedKeys() const;

    // Records the paste, then posts the paste shortcut: Ctrl+V; Ctrl+Shift+V into a terminal
    // with keyboard copy; into a selection-only terminal (xterm) the clipboard's text becomes
    // the PRIMARY selection and Shift+Insert pastes it. False when it could not be posted:
    // nothing was pasted then.
    bool synthesizePaste() override;

    // The printable text of a key event, or nothing.
    static std::optional<QString> typedCharacter(const KeyEvent& event);
    qsizetype typedBufferLength() const;

Q_SIGNALS:
    // Any key of the user's, before it is looked at.
    void keyDown();
    // Escape while the popup shows.
    void escapePressed();
    // The copy trigger, about to reach the program as its ordinary copy (Ctrl+C; Ctrl+Shift+C
    // in a terminal), or in a selection-only terminal swallowed: then selectionCopyRequested
    // follows on the next turn, and the terminal's selected text is the copy.
    void copyKeyPressed();
    void selectionCopyRequested();
    // An ordinary Ctrl+C of the user's while a copy trigger is set.
    void foreignCopyPressed();
    // The paste key asked for the history picker / for the paste to go through after all;
    // both on the event loop's next turn, once the tap has answered.
    void showHistoryRequested();
    void pasteOriginalRequested();
    // The typed trigger was typed; the picker deletes `deleteCount` characters. Next turn too.
    void textTriggerTyped(int deleteCount);

private:
    bool popupVisible() const;
    bool usesPopupKey(PopupNavKey key) const {
        return m_questions.handlePopupKey && m_questions.handlePopupKey(key);
    }
    KeyVerdict handle(const KeyEvent& event);
    KeyVerdict copyTrigger();
    TerminalKind frontTerminalKind() const;
    void handleTypedTrigger(const KeyEvent& event, bool popupVisible, Qt::KeyboardModifiers held);
    void refreshSwallowedKeys();

    KeyTap& m_tap;
    KeySynthesizer& m_synthesizer;
    LastPasteRecorder& m_lastPaste;
    Workspace& m_workspace;
    Pasteboard& m_pasteboard;
    const Questions m_questions;
    std::optional<Qt::KeyboardModifiers> m_triggerModifier;
    std::optional<Qt::KeyboardModifiers> m_copyTriggerModifier;
    std::optional<QString> m_pickTextTrigger;
    QString m_typedBuffer;
    bool m_popupKeysSwallowed = false;
};
