#pragma once

#include "Platform/Keychain.h"

#include <QHash>

// Secrets in memory; a test can make reads or writes fail.
class FakeKeychain final : public Keychain {
public:
    QHash<QString, QString> items;  // "service/account" → secret
    bool failReads = false;
    bool failWrites = false;
    int writes = 0;

    static QString key(const QString& service, const QString& account) { return service + u'/' + account; }

    std::optional<QString> read(const QString& service, const QString& account, QString* error = nullptr) override {
        if (error) error->clear();
        if (failReads) {
            if (error) *error = QStringLiteral("the keychain is locked");
            return std::nullopt;
        }
        const auto it = items.constFind(key(service, account));
        if (it == items.constEnd()) return std::nullopt;
        return *it;
    }
    bool write(const QString& service, const QString& account, const QString& secret,
               QString* error = nullptr) override {
        if (failWrites) {
            if (error) *error = QStringLiteral("the keychain refused the item");
            return false;
        }
        ++writes;
        items.insert(key(service, account), secret);
        return true;
    }
};
