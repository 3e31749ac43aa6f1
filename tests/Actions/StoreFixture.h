#pragma once

#include "Actions/ActionCatalogue.h"
#include "Actions/ActionSequenceStore.h"
#include "Actions/CustomActionStore.h"
#include "Platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

// Fresh defaults and fresh store files for each test; the stores are made on demand so a test
// can prepare the files first.
class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        sequences = std::make_unique<ActionSequenceStore>(defaults, sequencesPath());
    }
    void TearDown() override {
        custom.reset();
    }

    QString customPath() const { return dir.filePath(QStringLiteral("custom-actions.json")); }
    QString sequencesPath() const { return dir.filePath(QStringLiteral("action-sequences.json")); }

    CustomActionStore& openCustom() {
        custom = std::make_unique<CustomActionStore>(*sequences, defaults, customPath());
        return *custom;
    }
    ActionSequenceStore& reopenSequences() {
        // A custom store opened before keeps the one it was handed.
        retiredSequences.push_back(std::move(sequences));
        sequences = std::make_unique<ActionSequenceStore>(defaults, sequencesPath());
        return *sequences;
    }

    static QByteArray readFile(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void writeFile(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    QTemporaryDir dir;
    UserDefaults defaults;
    std::unique_ptr<CustomActionStore> custom;
    std::unique_ptr<ActionSequenceStore> sequences;
    std::vector<std::unique_ptr<ActionSequenceStore>> retiredSequences;
    // The built-ins, then the custom store's actions once it is open, as the program's catalogue.
    ActionCatalogue catalogue{[this] { return custom ? custom->textActions() : QList<TextAction>{}; }};
};
