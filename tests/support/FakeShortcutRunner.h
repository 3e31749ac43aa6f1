#pragma once

#include "Platform/ShortcutRunner.h"

#include <QList>
#include <QPair>

// Records the shortcuts it is asked to run and answers what the test set.
class FakeShortcutRunner final : public ShortcutRunner {
public:
    std::optional<QString> failure;
    QList<QPair<QString, QString>> runs;  // name, input

    QCoro::Task<std::optional<QString>> run(QString name, QString input) override {
        runs.append({name, input});
        co_return failure;
    }
};

