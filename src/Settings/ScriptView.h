#pragma once

#include <QPlainTextEdit>

// A script shown read-only, re-indented and coloured by token kind, in a fixed-height box
// that scrolls; the text can be selected and copied. The review and the action list both
// show scripts this way.
class ScriptView : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kReviewHeight = 120;
    static constexpr int kListHeight = 140;

    ScriptView(const QString& script, int height, QWidget* parent = nullptr);

    // The source exactly as stored in the action.
    const QString& script() const { return m_script; }

private:
    QString m_script;
};
