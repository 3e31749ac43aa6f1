#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <optional>

struct TextAction;
class BuiltInActionsModel;
class QLabel;
class SettingsModel;

// What one built-in action does and guarantees, its prompt with a copy button, and the offer
// to make an own version of it. The Dictation tab shows it too, for a step's built-in action,
// with that step's position so a fork started there remembers the step.
class BuiltInActionDetailView : public QWidget {
    Q_OBJECT
public:
    BuiltInActionDetailView(BuiltInActionsModel& model, const TextAction& action, std::optional<int> forkStepIndex,
                        QWidget* parent = nullptr);
};

// The Actions tab's built-in actions: a caption, one row per built-in with its detail, and
// the window-modal question a fork raises (switch a dictation step, or reset the fork).
class BuiltInActionsSectionView : public QWidget {
    Q_OBJECT
public:
    explicit BuiltInActionsSectionView(SettingsModel& view, QWidget* parent = nullptr);

    BuiltInActionsModel& model() const { return m_model; }
    // The open question, if any.
    QMessageBox* dialog() const { return m_dialog.data(); }

private:
    void follow();
    void rebuildRows();
    void followDialog();

    BuiltInActionsModel& m_model;
    QWidget* m_rows = nullptr;
    QLabel* m_failure = nullptr;
    std::optional<QString> m_shownExpanded;
    bool m_built = false;
    QPointer<QMessageBox> m_dialog;
    QString m_dialogID;
};
