#include "Clipboard/PasteInterceptor.h"

#include "Clipboard/LastPasteRecorder.h"
#include "Platform/Logger.h"
#include "Platform/Pasteboard.h"
#include "Base/TextUtil.h"
#include "Platform/Workspace.h"

#include <QTimer>

namespace {

const Logger& log() {
    static const Logger logger(QStringLiteral("interceptor"));
    return logger;
}

constexpr Qt::KeyboardModifiers kTested =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

}  // namespace

PasteInterceptor::PasteInterceptor(KeyTap& tap, KeySynthesizer& synthesizer, LastPasteRecorder& lastPaste,
                                   Workspace& workspace, Pasteboard& pasteboard, Questions questions, QObject* parent)
    : QObject(parent),
      m_tap(tap),
      m_synthesizer(synthesizer),
      m_lastPaste(lastPaste),
      m_workspace(workspace),
      m_pasteboard(pasteboard),
      m_questions(std::move(questions)) {}

PasteInterceptor::~PasteInterceptor() { stop(); }

void PasteInterceptor::setTriggerModifier(std::optional<Qt::KeyboardModifiers> modifier) {
    m_triggerModifier = modifier;
    refreshSwallowedKeys();
}

void PasteInterceptor::setCopyTriggerModifier(std::optional<Qt::KeyboardModifiers> modifier) {
    m_copyTriggerModifier = modifier;
    refreshSwallowedKeys();
}

bool PasteInterceptor::watchesTriggers() const {
    return m_triggerModifier || m_copyTriggerModifier || m_pickTextTrigger;
}

void PasteInterceptor::setPickTextTrigger(std::optional<QString> trigger) {
    m_pickTextTrigger = std::move(trigger);
}

bool PasteInterceptor::start() {
    if (m_tap.isRunning()) return true;
    if (!m_tap.isTrusted()) return false;
    if (!m_tap.start([this](const KeyEvent& event) { return handle(event); })) {
        log().error(QStringLiteral("Failed to create keyboard event tap"));
        return false;
    }
    refreshSwallowedKeys();
    log().info(QStringLiteral("Paste interception active"));
    return true;
}

void PasteInterceptor::stop() {
    if (!m_tap.isRunning()) return;
    m_tap.stop();
    log().info(QStringLiteral("Paste interception stopped"));
}

QString PasteInterceptor::promptAndOpenAccessibilitySettings() const {
    if (m_tap.isTrusted()) return {};
    return QStringLiteral("Quillory can’t watch or type keys on this desktop: the X server lacks the XTEST or "
                          "RECORD extension. Keyboard triggers and automatic paste stay off.");
}

QList<KeyChord> PasteInterceptor::swallowedKeys() const {
    QList<KeyChord> keys;
    if (m_triggerModifier) keys.append({Qt::Key_V, *m_triggerModifier});
    if (m_copyTriggerModifier) keys.append({Qt::Key_C, *m_copyTriggerModifier});
    if (popupVisible()) {
        for (int key : {int(Qt::Key_Escape), int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Up), int(Qt::Key_Down)})
            keys.append({key, Qt::NoModifier});
        keys.append({Qt::Key_P, Qt::ControlModifier});
    }
    return keys;
}

void PasteInterceptor::refreshSwallowedKeys() {
    m_popupKeysSwallowed = popupVisible();
    m_tap.setSwallowedKeys(swallowedKeys());
}

std::optional<QString> PasteInterceptor::typedCharacter(const KeyEvent& event) {
    const QString text = event.text.left(4);
    if (text.isEmpty()) return std::nullopt;
    bool allControl = true;
    for (char32_t c : text.toUcs4())
        if (c >= 32 && c != 127) allControl = false;
    if (allControl) return std::nullopt;
    return text;
}

qsizetype PasteInterceptor::typedBufferLength() const { return TextUtil::characterCount(m_typedBuffer); }

bool PasteInterceptor::popupVisible() const {
    return m_questions.isPopupVisible && m_questions.isPopupVisible();
}

KeyVerdict PasteInterceptor::handle(const KeyEvent& event) {
    if (event.type == KeyEvent::Type::LeftMouseDown) {
        m_typedBuffer.clear();
        return KeyVerdict::pass();
    }
    if (event.isOwnEvent) return KeyVerdict::pass();
    Q_EMIT keyDown();

    const bool popupVisible = this->popupVisible();
    // The popup's keys are grabbed only while it shows; catch up if nobody said it changed.
    if (popupVisible != m_popupKeysSwallowed) refreshSwallowedKeys();
    const Qt::KeyboardModifiers held = event.modifiers & kTested;
    const int key = event.key;

    if (key == Qt::Key_Escape && popupVisible) {
        Q_EMIT escapePressed();
        return KeyVerdict::swallowed();
    }
    if (popupVisible && held == Qt::NoModifier) {
        std::optional<PopupNavKey> nav;
        if (key == Qt::Key_Return || key == Qt::Key_Enter) nav = PopupNavKey::select;
        else if (key == Qt::Key_Down) nav = PopupNavKey::down;
        else if (key == Qt::Key_Up) nav = PopupNavKey::up;
        if (nav && usesPopupKey(*nav)) return KeyVerdict::swallowed();
    }
    if (popupVisible && key == Qt::Key_P && held == Qt::ControlModifier) {
        if (event.isRepeat) return KeyVerdict::swallowed();
        if (usesPopupKey(PopupNavKey::prompt)) return KeyVerdict::swallowed();
    }
    if (m_copyTriggerModifier && key == Qt::Key_C) {
        if (held == *m_copyTriggerModifier) {
            if (event.isRepeat) return KeyVerdict::swallowed();
            return copyTrigger();
        }
        if ((held & Qt::ControlModifier) && !event.isRepeat) Q_EMIT foreignCopyPressed();
    }
    if (m_pickTextTrigger) handleTypedTrigger(event, popupVisible, held);

    if (m_triggerModifier && key == Qt::Key_V && (held & *m_triggerModifier) == *m_triggerModifier) {
        if (held != *m_triggerModifier) return KeyVerdict::pass();
        if (event.isRepeat) return popupVisible ? KeyVerdict::swallowed() : KeyVerdict::pass();
        if (!m_questions.decidePasteKey) return KeyVerdict::pass();
        switch (m_questions.decidePasteKey()) {
        case PasteKeyDecision::passThrough:
            return KeyVerdict::pass();
        case PasteKeyDecision::interceptAndShowHistory:
            log().info(QStringLiteral("Paste intercepted — opening clipboard history"));
            QTimer::singleShot(0, this, [this] { Q_EMIT showHistoryRequested(); });
            return KeyVerdict::swallowed();
        case PasteKeyDecision::interceptAndPasteOriginal:
            QTimer::singleShot(0, this, [this] { Q_EMIT pasteOriginalRequested(); });
            return KeyVerdict::swallowed();
        }
    }
    return KeyVerdict::pass();
}

void PasteInterceptor::handleTypedTrigger(const KeyEvent& event, bool popupVisible, Qt::KeyboardModifiers held) {
    const bool historyVisible = m_questions.isHistoryVisible && m_questions.isHistoryVisible();
    if (popupVisible || historyVisible || (held & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        m_typedBuffer.clear();
        return;
    }
    if (event.key == Qt::Key_Backspace) {
        const qsizetype count = TextUtil::characterCount(m_typedBuffer);
        if (count > 0) m_typedBuffer = TextUtil::prefixCharacters(m_typedBuffer, count - 1);
        return;
    }
    const auto character = typedCharacter(event);
    if (!character) {
        m_typedBuffer.clear();
        return;
    }
    m_typedBuffer += *character;
    if (TextUtil::characterCount(m_typedBuffer) > kTypedBufferLimit)
        m_typedBuffer = TextUtil::suffixCharacters(m_typedBuffer, kTypedBufferLimit);
    if (m_typedBuffer.endsWith(*m_pickTextTrigger)) {
        m_typedBuffer.clear();
        const int length = int(TextUtil::characterCount(*m_pickTextTrigger));
        QTimer::singleShot(0, this, [this, length] { Q_EMIT textTriggerTyped(length); });
    }
}

TerminalKind PasteInterceptor::frontTerminalKind() const {
    const std::optional<RunningApp> front = m_workspace.frontmostApplication();
    return front ? KeySynthesizer::terminalKind(front->windowClass) : TerminalKind::none;
}

KeyVerdict PasteInterceptor::copyTrigger() {
    // A terminal never gets a plain Ctrl+C from us: there it interrupts the running command.
    const TerminalKind kind = frontTerminalKind();
    Q_EMIT copyKeyPressed();
    switch (kind) {
    case TerminalKind::none: return KeyVerdict::passAs(Qt::ControlModifier);
    case TerminalKind::shiftedKeys: return KeyVerdict::passAs(Qt::ControlModifier | Qt::ShiftModifier);
    case TerminalKind::selectionOnly: break;
    }
    // Selecting there is copying: the selected text becomes the copy.
    QTimer::singleShot(0, this, [this] { Q_EMIT selectionCopyRequested(); });
    return KeyVerdict::swallowed();
}

bool PasteInterceptor::synthesizePaste() {
    m_lastPaste.recordSynthesizedPaste(m_workspace);
    KeyChord chord{Qt::Key_V, Qt::ControlModifier};
    switch (frontTerminalKind()) {
    case TerminalKind::none: break;
    case TerminalKind::shiftedKeys: chord.modifiers |= Qt::ShiftModifier; break;
    case TerminalKind::selectionOnly: {
        // It pastes only PRIMARY, on Shift+Insert.
        const std::optional<QString> text = m_pasteboard.string(PasteboardType::string);
        if (!text || !m_pasteboard.writeSelectionText(*text)) {
            log().error(QStringLiteral("The terminal's selection could not be set for the paste"));
            return false;
        }
        chord = {Qt::Key_Insert, Qt::ShiftModifier};
        break;
    }
    }
    if (!m_synthesizer.post(chord)) {
        log().error(QStringLiteral("Synthesized paste could not be posted"));
        return false;
    }
    return true;
}
