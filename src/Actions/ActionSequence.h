#pragma once

#include <QString>
#include <QStringList>
#include <QUuid>

// A named chain of actions, run one after the other on the copied text.
struct ActionSequence {
    QUuid id;
    QString name;
    QStringList stepIDs;  // action ids, in order

    bool operator==(const ActionSequence&) const = default;
};
