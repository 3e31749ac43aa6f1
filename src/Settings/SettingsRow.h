#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

// One choice of a picker or menu: what it shows and what it stores.
struct SettingsChoice {
    QString label;
    QVariant value;
    bool separatorBefore = false;
    QString symbol;  // a symbol-table name drawn beside the label, if any

    bool operator==(const SettingsChoice&) const = default;
};

// The question a button asks before it acts, in a window-modal box: each answer is pressed as
// its own id (Esc and closing the box press the cancel answer).
struct SettingsConfirmation {
    struct Answer {
        QString label;
        QString id;
        bool destructive = false;
        bool cancel = false;
        bool operator==(const Answer&) const = default;
    };
    QString title;
    QList<Answer> answers;
    bool operator==(const SettingsConfirmation&) const = default;
};

// One row of a settings section as its presenter sees it; the widgets draw it as it is.
struct SettingsRow {
    enum class Kind {
        header,      // a section header inside the box
        caption,     // a small text
        text,        // a body-sized text
        picker,      // title + pop-up menu over choices, value = the stored value
        toggle,      // a switch, value = bool
        stepper,     // title + number box, value = int
        button,      // a push button (text = its label)
        banner,      // symbol + text with a button on the right (detail = the button's label)
        disclosure,  // a collapsible group's title; value = expanded
        menu,        // a menu button (text = its label) whose choices are pressed as change(id, value)
        fileButton,  // a button that asks for one file (detail = the dialog's title, filter)
    };
    enum class Tone { secondary, primary, orange, red };

    Kind kind = Kind::caption;
    QString id;
    QString text;
    QVariant value;
    QList<SettingsChoice> choices;
    Tone tone = Tone::secondary;
    bool enabled = true;
    QString symbol;
    QString detail;
    QString filter;
    QString folder;
    int minimum = 0;
    int maximum = 0;
    int step = 1;
    int indent = 0;
    bool small = false;
    bool markdown = false;
    bool destructive = false;
    std::optional<SettingsConfirmation> confirmation;

    static SettingsRow make(Kind kind, const QString& id, const QString& text, const QVariant& value = {}) {
        SettingsRow row;
        row.kind = kind;
        row.id = id;
        row.text = text;
        row.value = value;
        return row;
    }
    static SettingsRow caption(const QString& id, const QString& text, Tone tone = Tone::secondary) {
        SettingsRow row = make(Kind::caption, id, text);
        row.tone = tone;
        return row;
    }

    bool operator==(const SettingsRow&) const = default;

    // The label shown for the picker's value; empty when no choice holds it.
    QString selectedLabel() const {
        for (const SettingsChoice& c : choices)
            if (c.value == value) return c.label;
        return {};
    }
};
