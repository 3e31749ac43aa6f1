#include "History/HistoryManagerWindowController.h"

#include "Clipboard/ClipboardHistoryStore.h"

#include <QListWidget>
#include <QVBoxLayout>

HistoryManagerWindowController::~HistoryManagerWindowController() { delete m_window.data(); }

void HistoryManagerWindowController::show() {
    QListWidget* list = nullptr;
    if (!m_window) {
        m_window = new QWidget;
        m_window->setWindowTitle(QStringLiteral("Clipboard History"));
        auto* layout = new QVBoxLayout(m_window);
        list = new QListWidget;
        list->setObjectName(QStringLiteral("clips"));
        layout->addWidget(list);
        m_window->resize(520, 420);
        QObject::connect(list, &QListWidget::itemDoubleClicked, m_window, [this](QListWidgetItem* row) {
            const QUuid id = row->data(Qt::UserRole).toUuid();
            for (const ClipItem& clip : m_store.items())
                if (clip.id == id && onCopy) onCopy(clip);
        });
    } else {
        list = m_window->findChild<QListWidget*>(QStringLiteral("clips"));
    }
    list->clear();
    for (const ClipItem& clip : m_store.items()) {
        QString text = clip.content.isText() ? clip.content.asText()->plain.simplified().left(160) : QStringLiteral("Image");
        if (typeTag) text = typeTag(clip) + QStringLiteral(" · ") + text;
        auto* row = new QListWidgetItem(text, list);
        row->setData(Qt::UserRole, clip.id);
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
