#include "History/HistoryManagerWindowController.h"

#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/LinkPreviewService.h"
#include "History/HistoryManagerView.h"
#include "Widgets/WindowFront.h"

#include <QCloseEvent>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// The window tells the model when it is shown and closed; closing only hides it.
class HistoryManagerWindow : public QWidget {
public:
    explicit HistoryManagerWindow(HistoryManagerModel& model) : QWidget(nullptr, Qt::Window), m_model(model) {}

protected:
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        if (!event->spontaneous()) m_model.appear();
    }
    void closeEvent(QCloseEvent* event) override {
        m_model.disappear();
        event->ignore();
        hide();
    }

private:
    HistoryManagerModel& m_model;
};

}  // namespace

HistoryManagerWindowController::HistoryManagerWindowController(ClipboardHistoryStore& store, Workspace& workspace,
                                                               TypeTag typeTag, HistoryManagerModel::Links links,
                                                               QLocale locale, Clock& clock)
    : m_store(store),
      m_workspace(workspace),
      m_typeTag(std::move(typeTag)),
      m_links(std::move(links)),
      m_locale(std::move(locale)),
      m_clock(clock) {}

HistoryManagerWindowController::~HistoryManagerWindowController() {
    delete m_window.data();
    m_model.reset();
}

HistoryManagerModel::Links HistoryManagerWindowController::serviceLinks(LinkPreviewService& previews) {
    HistoryManagerModel::Links links;
    links.cached = [&previews](const QString& link) { return previews.cached(link); };
    links.fetch = [&previews](QString link) { return previews.preview(std::move(link)); };
    links.favicon = [&previews](const LinkPreview& preview) { return previews.favicon(preview); };
    return links;
}

void HistoryManagerWindowController::show() {
    if (!m_window) {
        // The callbacks go neutral once the controller is gone.
        std::weak_ptr<int> alive = m_alive;
        auto tag = [this, alive](const ClipItem& clip) {
            if (alive.expired() || !m_typeTag) return QStringLiteral("Text");
            return m_typeTag(clip);
        };
        auto copy = [this, alive](const ClipItem& clip) {
            if (!alive.expired()) Q_EMIT copyRequested(clip);
        };
        m_model = std::make_unique<HistoryManagerModel>(m_store, tag, copy, m_links, m_locale, m_clock);
        auto* window = new HistoryManagerWindow(*m_model);
        window->setWindowTitle(QStringLiteral("Clipboard History"));
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        m_view = new HistoryManagerView(*m_model, m_workspace, window);
        layout->addWidget(m_view);
        window->resize(820, 560);
        m_window = window;
        m_window->show();
        // Centred once its frame is known, so the frame and not only the body sits in the middle.
        WindowFront::centreOnPrimaryScreen(*m_window);
    }
    WindowFront::bringBack(*m_window);
}
