#pragma once

#include "Clipboard/ClipItem.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class ClipboardHistoryStore;

// The "Clipboard History" manager window. This build lists the clips; double-click copies one.
class HistoryManagerWindowController {
public:
    explicit HistoryManagerWindowController(ClipboardHistoryStore& store) : m_store(store) {}
    ~HistoryManagerWindowController();

    QWidget* window() const { return m_window; }
    void show();

    std::function<QString(const ClipItem&)> typeTag;
    std::function<void(const ClipItem&)> onCopy;

private:
    ClipboardHistoryStore& m_store;
    QPointer<QWidget> m_window;
};
