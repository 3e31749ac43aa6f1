#pragma once

#include "Actions/ActionSequenceStore.h"
#include "Actions/CustomActionStore.h"
#include "Platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

// Fresh defaults and fresh store files for each test; the stores are made on demand so a test
// can prepare the files first.
class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        UserDefaults::setStandard(&defaults);
        sequences = std::make_unique<ActionSequenceStore>(sequencesPath());
        ActionSequenceStore::setShared(sequences.get());
    }
    void TearDown() override {
        CustomActionStore::setShared(nullptr);
        ActionSequenceStore::setShared(nullptr);
        UserDefaults::setStandard(nullptr);
    }

    QString customPath() const { return dir.filePath(QStringLiteral("custom-actions.json")); }
    QString sequencesPath() const { return dir.filePath(QStringLiteral("action-sequences.json")); }

    CustomActionStore& openCustom() {
        custom = std::make_unique<CustomActionStore>(customPath());
        CustomActionStore::setShared(custom.get());
        return *custom;
    }
    ActionSequenceStore& reopenSequences() {
        sequences = std::make_unique<ActionSequenceStore>(sequencesPath());
        ActionSequenceStore::setShared(sequences.get());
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
};
