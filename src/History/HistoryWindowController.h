#pragma once

#include "Actions/TextAction.h"
#include "Clipboard/ClipItem.h"
#include "History/HistoryImageAction.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class ClipboardHistoryStore;
class QListWidget;

// The history picker. This build has its simplest form: the clips' texts in a list, Return
// pastes the selected one, Escape closes. Search, filters, grouping and stacks come later.
class HistoryWindowController {
public:
    explicit HistoryWindowController(ClipboardHistoryStore& store);
    ~HistoryWindowController();

    QWidget* panel() const { return m_panel; }
    bool isVisible() const { return m_panel && m_panel->isVisible(); }

    void show(bool pasteOnIdle, int preDeleteOnPaste);
    void hide();
    // Hides the picker, then pastes whatever the clipboard holds.
    void pasteCurrent();

    std::function<void(const ClipItem&, bool plainOnly)> onPaste;
    std::function<void()> onPasteCurrent;
    std::function<void(int)> deleteCharsBeforePaste;
    std::function<QList<TextAction>(const ClipItem&)> actionsFor;
    std::function<void(const ClipItem&, const TextAction&, const std::optional<QString>&)> onRunSpecificAction;
    std::function<QList<HistoryImageAction>(const ClipItem&)> imageActionsFor;
    std::function<void(const ClipItem&, const HistoryImageAction&)> onRunImageAction;
    std::function<void(const ClipItem&, const QString&)> onRunPrompt;
    std::function<QList<TextAction>(const QList<ClipItem>&)> stackActionsFor;
    std::function<void(const QList<ClipItem>&)> onPasteStack;
    std::function<void(const QList<ClipItem>&, const TextAction&, const std::optional<QString>&)> onRunStackAction;
    std::function<QString(const ClipItem&)> typeTag;

private:
    void build();
    void pasteSelected();
    // Runs a pick after the typed trigger's characters are removed.
    void deliver(std::function<void()> pick);

    ClipboardHistoryStore& m_store;
    QPointer<QWidget> m_panel;
    QListWidget* m_list = nullptr;
    int m_preDelete = 0;
};
