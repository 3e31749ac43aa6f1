#pragma once

#include "Actions/TextAction.h"
#include "Actions/DictationAutomation.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class CustomActionStore;
class UserDefaults;
class SettingsTable;

// The Dictation tab's "After Dictation" section: the switch, the ready-made templates, the
// list of steps with their problems, the "Add Step" menu, the summary and the notes. Every edit
// is stored at once; the list is read again when another writer stores it and when the custom
// actions change, so a deleted action's step is never written back.
class DictationStepsModel : public QObject {
    Q_OBJECT
public:
    using Step = DictationAutomation::Step;
    using ConfiguredStep = DictationAutomation::ConfiguredStep;

    using Template = DictationAutomation::Template;
    static const QList<Template>& templates() { return DictationAutomation::templates(); }
    // The first template whose steps equal the list exactly, every one enabled.
    static std::optional<Template> matchingTemplate(const QList<ConfiguredStep>& steps) {
        return DictationAutomation::matchingTemplate(steps);
    }
    static QString label(const Step& step, const QList<TextAction>& actions) {
        return DictationAutomation::stepLabel(step, actions);
    }
    static QString sequenceDescription(const QList<Step>& steps, const QList<TextAction>& actions) {
        return DictationAutomation::sequenceDescription(steps, actions);
    }
    static std::optional<QString> problem(const Step& step, const QList<TextAction>& actions) {
        return DictationAutomation::problem(step, actions);
    }
    static QString symbol(const Step& step, const QList<TextAction>& actions) {
        return DictationAutomation::symbol(step, actions);
    }

    // What the section asks of the program: all required.
    struct Environment {
        std::function<QList<TextAction>()> actions;  // the action catalogue, built-ins first
        // Whether the key tap may post keys, and what asking for it answers (empty: nothing missing).
        std::function<bool()> accessibilityTrusted;
        std::function<QString()> requestAccessibility;
    };

    DictationStepsModel(SettingsTable& settings, CustomActionStore& customActions, UserDefaults& defaults,
                        Environment environment, QObject* parent = nullptr);

    const QList<ConfiguredStep>& steps() const;
    void load();
    bool enabled() const;
    void setEnabled(bool on);

    std::optional<QString> currentTemplateID() const;
    void applyTemplate(const QString& templateID);

    struct Row {
        int position = 0;
        bool enabled = true;
        QString label;
        QString symbol;
        std::optional<QString> problem;
        QString subtitle;     // the built-in guide's, when there is no problem
        QString description;  // what the action does, when it was found
        std::optional<QString> actionID;  // the found action
        bool builtIn = false;
        bool expanded = false;
        bool canMoveEarlier = false;
        bool canMoveLater = false;
    };
    QList<Row> rows() const;
    void setStepEnabled(int position, bool on);
    void moveStep(int position, int offset);
    void removeStep(int position);
    void appendStep(const Step& step);
    void toggleDetail(const QString& actionID);
    // Opens the detail of this action's step, as the window does when asked to show it.
    void expandDetail(const QString& actionID);
    const std::optional<QString>& expandedActionID() const { return m_expandedActionID; }

    struct MenuItem {
        QString title;
        QString symbol;
        QString help;
        Step step;
    };
    // Copy and paste, then the actions that can run without the popup.
    QList<MenuItem> addStepMenu() const;
    int fixedMenuItems() const { return 2; }

    // The notes that depend on the state; empty when not shown.
    QString savedAndReadyNote() const;
    QString noActiveStepsWarning() const;
    QString summary() const;
    bool showsPasteNote() const;
    bool needsAccessibility() const;
    // Asks for the permission; the answer (empty when nothing is missing) shows by the button.
    void requestAccessibility();
    QString accessibilityAnswer() const { return m_accessibilityAnswer; }

    static inline const QString kSwitchTitle = QStringLiteral("Run steps automatically when dictation finishes");

    // Makes this the list and stores it at once, as every edit of the section does.
    void store(QList<ConfiguredStep> steps);

Q_SIGNALS:
    void changed();

private:
    QList<TextAction> actions() const;

    SettingsTable& m_settings;
    Environment m_env;
    CustomActionStore& m_customActions;
    UserDefaults& m_defaults;
    QList<ConfiguredStep> m_steps;
    std::optional<QString> m_expandedActionID;
    bool m_storing = false;
    QString m_accessibilityAnswer;
};
