#pragma once

#include <QPointer>
#include <QWidget>

class ActionBuilderModel;
class CustomActionListView;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;
class SettingsModel;
class WebhookSheet;

// The custom actions section: the list of the user's actions, then the builder area (the "New
// Action" row, the form, the working row or the review, whichever the builder's state asks
// for) and the webhook sheet and file dialogs the review opens (window-modal, so nothing else
// waits on them).
class CustomActionsSectionView : public QWidget {
    Q_OBJECT
public:
    explicit CustomActionsSectionView(SettingsModel& view, QWidget* parent = nullptr);

    ActionBuilderModel& model() const { return m_model; }
    CustomActionListView* listView() const { return m_list; }
    QLineEdit* nameField() const { return m_name; }
    QPlainTextEdit* instructionsField() const { return m_instructions; }
    // The open webhook sheet, if any.
    WebhookSheet* webhookSheet() const;

private:
    void scheduleRebuild();
    void rebuild();
    void refreshForm();
    void followSheet();
    void applyFocus();
    QWidget* makeForm();
    QWidget* makeWorkingRow();
    QWidget* makeCollapsedRow();
    void openPanel(int panel, std::function<void(std::optional<QString>)> answer);

    ActionBuilderModel& m_model;
    CustomActionListView* m_list = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_content = nullptr;
    int m_shownState = -1;
    bool m_rebuildQueued = false;
    QLineEdit* m_name = nullptr;
    QPlainTextEdit* m_instructions = nullptr;
    QFrame* m_nameOutline = nullptr;
    QFrame* m_instructionsOutline = nullptr;
    QLabel* m_formBanner = nullptr;
    QLabel* m_missing = nullptr;
    QLabel* m_collision = nullptr;
    QPointer<WebhookSheet> m_sheet;
};
