#pragma once

#include "Actions/ActionSequence.h"
#include "Actions/TextAction.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

class ActionSequenceStore;
class UserDefaults;

// The stored choices the settings window reads afresh each time it comes on screen, as its
// sections show them from then on: the automatic rules by copy trigger, the triggers that show
// the menu as well, and the history's retention period by kind. A section's edit is written
// both here and to the settings table, so what it shows never waits for a reload.
class ShownChoices {
public:
    // What an automatic rule may run: the actions that need no language or image, and the
    // sequences that can run all their steps.
    static QList<TextAction> eligibleActions(const QList<TextAction>& actions);
    static QList<ActionSequence> eligibleSequences(const ActionSequenceStore& store, const QList<TextAction>& actions);

    // Reads all three afresh; a rule whose target is not in `eligible` is left out.
    void load(UserDefaults& defaults, const QSet<QString>& eligible);

    const QMap<QString, QString>& autoRules() const { return m_autoRules; }
    void setAutoRule(const QString& trigger, const QString& target) { m_autoRules.insert(trigger, target); }
    // A deleted sequence: the rules that ran it show "Do nothing".
    void dropAutoRulesTo(const QString& target);
    const QSet<QString>& autoShowMenu() const { return m_autoShowMenu; }
    void setAutoShowsMenu(const QString& trigger, bool on);
    const QMap<QString, QString>& retentionRules() const { return m_retentionRules; }
    // Nothing: the kind keeps the history's own period.
    void setRetentionRule(const QString& kind, const std::optional<QString>& period);

private:
    QMap<QString, QString> m_autoRules;
    QSet<QString> m_autoShowMenu;
    QMap<QString, QString> m_retentionRules;
};
