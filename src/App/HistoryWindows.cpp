#include "App/HistoryWindows.h"

#include "Clipboard/ClipboardHistoryStore.h"
#include "History/HistoryManagerWindowController.h"
#include "History/HistoryWindowController.h"

HistoryWindows::HistoryWindows(ClipboardHistoryStore& store, HistorySearchCaches& searchCaches, LinkPreviewService& previews,
                               Workspace& workspace, Clock& clock, UserDefaults& defaults,
                               HistoryWindowController::Queries pickerQueries)
    : m_store(store),
      m_searchCaches(searchCaches),
      m_previews(previews),
      m_workspace(workspace),
      m_clock(clock),
      m_defaults(defaults),
      m_pickerQueries(std::move(pickerQueries)) {}

HistoryWindows::~HistoryWindows() = default;

HistoryWindowController& HistoryWindows::picker() {
    if (!m_picker)
        m_picker = std::make_unique<HistoryWindowController>(m_store, m_searchCaches, m_previews, m_workspace,
                                                             m_pickerFaces, m_clock, m_defaults, m_pickerQueries);
    return *m_picker;
}

HistoryManagerWindowController& HistoryWindows::manager() {
    if (!m_manager)
        m_manager = std::make_unique<HistoryManagerWindowController>(
            m_store, m_workspace, m_pickerQueries.typeTag, HistoryManagerWindowController::serviceLinks(m_previews),
            QLocale(), m_clock);
    return *m_manager;
}

bool HistoryWindows::pickerShows() const { return m_picker && m_picker->isVisible(); }
