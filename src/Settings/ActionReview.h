#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

class ActionBuilderModel;

// The review of a custom action before it is saved, as rows of text: what it is, what it runs
// on, where its result goes, its file format, working context, length guard and engine, and
// the buttons with their enabled state. The widget draws these rows and binds each control to
// the settings view's field.
namespace ActionReview {

enum class Role { primary, secondary, tertiary, orange, red };

struct Line {
    QString icon;  // symbol name; empty for none
    QString text;
    Role role = Role::secondary;
    bool operator==(const Line&) const = default;
};

struct Sample {
    QString input;
    QString output;  // as shown: an empty result reads "(empty — no result)"
    Role role = Role::primary;
    bool operator==(const Sample&) const = default;
};

struct Button {
    QString title;
    bool enabled = true;
    bool operator==(const Button&) const = default;
};

// The rows in their order, numbered 1 (banner) to 12 (buttons); absent rows are left out.
struct Row {
    int number = 0;
    QString control;     // the picker's or toggle's label; empty for text-only rows
    QList<Line> lines;   // banners, the kind, notes and warnings, top to bottom
    QList<Sample> samples;
    QList<Button> buttons;
    bool operator==(const Row&) const = default;
};

QList<Row> rows(const ActionBuilderModel& model);
// Only the row with this number, if it is shown.
std::optional<Row> row(const ActionBuilderModel& model, int number);

// The pickers' items: label and stored value, in menu order.
const QList<QPair<QString, QString>>& runOnItems();
const QList<QPair<QString, QString>>& saveAsItems();
const QList<QPair<QString, QString>>& runWithItems();

// 0.7 → "70%".
QString percentText(double ratio);

}  // namespace ActionReview
