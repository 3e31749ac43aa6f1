#pragma once

#include <QSet>
#include <QUuid>
#include <QWidget>

#include <memory>

class ClockTimer;
class HistoryPickerFaces;
class HistoryPickerModel;
class HistoryPickerRowDelegate;
class HistoryPickerRowsModel;
class HistoryTypeFilterBarView;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QMenu;
class QProgressBar;
struct ClipItem;
class QStackedWidget;
class QToolButton;
class ScrollEase;
class Workspace;

// The picker panel's content, 600 × 440: the search field, the paused banner, the filter bar,
// the list (or the action chooser in its place), the stack tray and the footer. A thin view:
// every key goes to the model first; only a key it leaves reaches the field.
class HistoryPickerView : public QWidget {
    Q_OBJECT
public:
    // The workspace gives the source programs' icons; `faces` what every picker view draws alike.
    HistoryPickerView(HistoryPickerModel& model, Workspace& workspace, HistoryPickerFaces& faces, QWidget* parent = nullptr);
    ~HistoryPickerView() override;

    QLineEdit* searchField() const { return m_field; }
    QWidget* listFocusTarget() const { return m_listFocus; }
    QListView* list() const { return m_list; }
    QListWidget* chooser() const { return m_chooser; }
    QWidget* banner() const { return m_banner; }
    QLabel* bannerText() const { return m_bannerText; }
    HistoryTypeFilterBarView* filterBar() const { return m_filterBar; }
    QWidget* tray() const { return m_tray; }
    QWidget* footer() const { return m_footer; }
    QLabel* emptyText() const { return m_emptyText; }
    QStackedWidget* mainArea() const { return m_main; }
    HistoryPickerRowsModel& rows() const { return *m_rows; }
    // The tray's buttons ("Action", "Paste N") and its chips, for tests.
    QToolButton* trayActionButton() const { return m_trayAction; }
    QToolButton* trayPasteButton() const { return m_trayPaste; }
    QList<QToolButton*> stackChips() const;
    // The live "Actions" buttons: [0] over the selected row, [1] over the hovered one.
    QToolButton* liveMenu(int which) const { return m_menus[which]; }
    // A clip's action menu, as the live button shows it.
    void fillActionsMenu(QMenu& menu, const ClipItem& clip);
    // The key press as the model reads it: the key's own characters while Ctrl is held.
    static QString keyCharacters(int key, const QString& text, Qt::KeyboardModifiers modifiers);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refreshRows();
    void refreshSelection();
    void prefillVisibleRows();
    void centreSelection(bool animated);
    void refreshState();
    void refreshFocus();
    void refreshBanner();
    void rebuildFooter();
    void rebuildTray();
    void rebuildChooser();
    void listClicked(const QPoint& pos);
    void placeMenus();
    void placeBusyIndicators();

    HistoryPickerModel& m_model;
    QLineEdit* m_field = nullptr;
    QWidget* m_listFocus = nullptr;
    QWidget* m_banner = nullptr;
    QWidget* m_bannerDivider = nullptr;
    QLabel* m_bannerText = nullptr;
    HistoryTypeFilterBarView* m_filterBar = nullptr;
    QWidget* m_filterDivider = nullptr;
    QStackedWidget* m_main = nullptr;
    QListView* m_list = nullptr;
    QListWidget* m_chooser = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyText = nullptr;
    QWidget* m_trayDivider = nullptr;
    QWidget* m_tray = nullptr;
    QHBoxLayout* m_trayLayout = nullptr;
    QToolButton* m_trayAction = nullptr;
    QToolButton* m_trayPaste = nullptr;
    QWidget* m_footer = nullptr;
    QHBoxLayout* m_footerLayout = nullptr;
    HistoryPickerRowsModel* m_rows = nullptr;
    HistoryPickerRowDelegate* m_delegate = nullptr;
    std::unique_ptr<ClockTimer> m_bannerTimer;
    std::unique_ptr<ScrollEase> m_scroll;
    std::unique_ptr<ScrollEase> m_chooserScroll;
    QToolButton* m_menus[2] = {nullptr, nullptr};
    // One per row in view whose link preview is being fetched; kept for reuse, hidden when idle.
    QList<QProgressBar*> m_busy;
    QString m_footerKey;
    QString m_trayKey;
    QSet<QUuid> m_prefilled;
};
