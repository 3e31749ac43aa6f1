#pragma once

#include <QWidget>

class OnboardingModel;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QButtonGroup;
class QWidget;

// The tour's window: a fixed 520 × 480 view of the seven pages over the tour's model, with the
// navigation bar below. It owns the model; closing the window deletes both.
class OnboardingWindow final : public QWidget {
public:
    static constexpr int kWidth = 520;
    static constexpr int kHeight = 480;

    // Takes ownership of the model.
    explicit OnboardingWindow(OnboardingModel* model, QWidget* parent = nullptr);

    OnboardingModel& model() const { return *m_model; }

    // Inline "**bold**" as rich text, everything else escaped.
    static QString richText(const QString& markdown);

protected:
    // Return and Enter press the forward button wherever the focus is, as the default button of
    // a dialog would (this is a plain window, which has no default button of its own); only the
    // instructions field keeps them for its line breaks.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* welcomePage();
    QWidget* tryItPage();
    QWidget* historyPage();
    QWidget* customActionsPage();
    QWidget* screenshotPage();
    QWidget* localModelPage();
    QWidget* setupPage();
    QWidget* navigationBar();
    void sync();

    OnboardingModel* m_model;
    QStackedWidget* m_pages = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_forward = nullptr;
    QList<QLabel*> m_dots;
    QLabel* m_welcome = nullptr;
    QPushButton* m_tryCopy = nullptr;
    // Page 3.
    QWidget* m_actionForm = nullptr;
    QWidget* m_actionConfirmation = nullptr;
    QLineEdit* m_actionName = nullptr;
    QPlainTextEdit* m_actionInstructions = nullptr;
    QPushButton* m_createAction = nullptr;
    QLabel* m_saveFailure = nullptr;
    QLabel* m_createdLine = nullptr;
    // Page 5.
    QPushButton* m_modelButton = nullptr;
    QWidget* m_modelProgress = nullptr;
    QProgressBar* m_modelBar = nullptr;
    QLabel* m_modelPercent = nullptr;
    QLabel* m_modelCaption = nullptr;
    QLabel* m_modelLine = nullptr;
    QLabel* m_modelReason = nullptr;
    // Page 6.
    QButtonGroup* m_copyTrigger = nullptr;
    QButtonGroup* m_pasteTrigger = nullptr;
    QLabel* m_axState = nullptr;
    QPushButton* m_axGrant = nullptr;
    QLabel* m_grantMessage = nullptr;
    QLabel* m_sessionNotice = nullptr;
};
