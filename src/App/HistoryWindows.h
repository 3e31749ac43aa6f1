#pragma once

#include "History/HistoryPickerFaces.h"
#include "History/HistoryWindowController.h"

#include <memory>

class Clock;
class ClipboardHistoryStore;
class HistorySearchCaches;
class HistoryManagerWindowController;
class LinkPreviewService;
class UserDefaults;
class Workspace;

// The history picker and the history manager window, each built when first asked for; the
// picker with `pickerQueries`, the manager with their type tag.
class HistoryWindows {
public:
    HistoryWindows(ClipboardHistoryStore& store, HistorySearchCaches& searchCaches, LinkPreviewService& previews,
                   Workspace& workspace, Clock& clock, UserDefaults& defaults,
                   HistoryWindowController::Queries pickerQueries);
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
    HistorySearchCaches& m_searchCaches;
    LinkPreviewService& m_previews;
    Workspace& m_workspace;
    Clock& m_clock;
    UserDefaults& m_defaults;
    const HistoryWindowController::Queries m_pickerQueries;
    // Made once for the program: the picker makes a view for each opening.
    HistoryPickerFaces m_pickerFaces;
    std::unique_ptr<HistoryWindowController> m_picker;
    std::unique_ptr<HistoryManagerWindowController> m_manager;
};
