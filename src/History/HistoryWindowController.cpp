#include "History/HistoryWindowController.h"

#include "Clipboard/ClipboardHistoryStore.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

HistoryWindowController::HistoryWindowController(ClipboardHistoryStore& store) : m_store(store) {}

HistoryWindowController::~HistoryWindowController() { delete m_panel.data(); }

void HistoryWindowController::build() {
    m_panel = new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    m_panel->setWindowTitle(QStringLiteral("Clipboard History"));
    auto* layout = new QVBoxLayout(m_panel);
    m_list = new QListWidget;
    layout->addWidget(m_list);
    m_panel->resize(420, 360);
    auto* enter = new QShortcut(QKeySequence(Qt::Key_Return), m_panel);
    QObject::connect(enter, &QShortcut::activated, m_panel, [this] { pasteSelected(); });
    QObject::connect(m_list, &QListWidget::itemActivated, m_panel, [this] { pasteSelected(); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_panel);
    QObject::connect(escape, &QShortcut::activated, m_panel, [this] { hide(); });
}

void HistoryWindowController::show(bool, int preDeleteOnPaste) {
    if (!m_panel) build();
    m_preDelete = preDeleteOnPaste;
    m_list->clear();
    for (const ClipItem& clip : m_store.items()) {
        const QString text = clip.content.isText() ? clip.content.asText()->plain.simplified().left(120)
                                                   : QStringLiteral("Image");
        auto* row = new QListWidgetItem(text, m_list);
        row->setData(Qt::UserRole, clip.id);
    }
    if (m_list->count() > 0) m_list->setCurrentRow(0);
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
}

void HistoryWindowController::hide() {
    if (m_panel) m_panel->hide();
}

void HistoryWindowController::deliver(std::function<void()> pick) {
    hide();
    const int count = m_preDelete;
    m_preDelete = 0;
    // Give the focus time to return to the program the picker was opened over.
    QTimer::singleShot(250, [this, count, pick = std::move(pick)] {
        if (count > 0 && deleteCharsBeforePaste) {
            deleteCharsBeforePaste(count);
            QTimer::singleShot(50, pick);
        } else {
            pick();
        }
    });
}

void HistoryWindowController::pasteSelected() {
    if (!m_list || !m_list->currentItem()) return;
    const QUuid id = m_list->currentItem()->data(Qt::UserRole).toUuid();
    for (const ClipItem& clip : m_store.items()) {
        if (clip.id != id) continue;
        deliver([this, clip] {
            if (onPaste) onPaste(clip, false);
        });
        return;
    }
}

void HistoryWindowController::pasteCurrent() {
    deliver([this] {
        if (onPasteCurrent) onPasteCurrent();
    });
}
