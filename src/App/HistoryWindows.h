#pragma once

#include <memory>

class Clock;
class ClipboardHistoryStore;
class HistoryManagerWindowController;
class HistoryWindowController;
class LinkPreviewService;
class SemanticHistorySearch;
class UserDefaults;
class Workspace;

// The history picker and the history manager window, each built when first asked for.
class HistoryWindows {
public:
    HistoryWindows(ClipboardHistoryStore& store, LinkPreviewService& previews, SemanticHistorySearch& search,
                   Workspace& workspace, Clock& clock, UserDefaults& defaults);
    ~HistoryWindows();

    HistoryWindowController& picker();
    HistoryManagerWindowController& manager();
    bool hasPicker() const { return m_picker != nullptr; }
    // The picker when it has been built, else nothing.
    HistoryWindowController* builtPicker() const { return m_picker.get(); }
    // The picker is built and on screen.
    bool pickerShows() const;

private:
    ClipboardHistoryStore& m_store;
    LinkPreviewService& m_previews;
    SemanticHistorySearch& m_search;
    Workspace& m_workspace;
    Clock& m_clock;
    UserDefaults& m_defaults;
    std::unique_ptr<HistoryWindowController> m_picker;
    std::unique_ptr<HistoryManagerWindowController> m_manager;
};
