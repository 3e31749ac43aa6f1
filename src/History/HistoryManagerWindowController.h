#pragma once

#include "Clipboard/ClipItem.h"
#include "History/HistoryManagerModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class ClipboardHistoryStore;
class LinkPreviewService;
class Workspace;
#include "History/HistoryManagerView.h"

// The "Clipboard History" manager window: made on the first show() and kept for the life of
// the controller; closing only hides it, so search, filter, selection and an unsaved label
// are where the user left them next time.
class HistoryManagerWindowController : public QObject {
    Q_OBJECT
public:
    using TypeTag = std::function<QString(const ClipItem&)>;

    // `typeTag` names a clip's kind for the filter ("Text" when unset); `links` are the link
    // previews (serviceLinks for the program's); `locale` and `clock` are for tests.
    HistoryManagerWindowController(ClipboardHistoryStore& store, Workspace& workspace, TypeTag typeTag,
                                   HistoryManagerModel::Links links, QLocale locale, Clock& clock);
    ~HistoryManagerWindowController() override;

    QWidget* window() const { return m_window; }
    HistoryManagerView* view() const { return m_view; }
    HistoryManagerModel* model() const { return m_model.get(); }
    void show();

    const TypeTag& typeTag() const { return m_typeTag; }

    static HistoryManagerModel::Links serviceLinks(LinkPreviewService& previews);

Q_SIGNALS:
    // The user copied a clip back from the window.
    void copyRequested(const ClipItem& clip);

private:
    ClipboardHistoryStore& m_store;
    Workspace& m_workspace;
    const TypeTag m_typeTag;
    HistoryManagerModel::Links m_links;
    QLocale m_locale;
    Clock& m_clock;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::unique_ptr<HistoryManagerModel> m_model;
    QPointer<QWidget> m_window;
    QPointer<HistoryManagerView> m_view;
};
