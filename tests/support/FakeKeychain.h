#pragma once

#include "Platform/Keychain.h"

#include <QHash>

// Secrets in memory, answered at once; a test can make reads or writes fail.
class FakeKeychain final : public Keychain {
public:
    QHash<QString, QString> items;  // "service/account" → secret
    bool failReads = false;
    bool failWrites = false;
    int writes = 0;
    Place place;  // what placeOf answers for every secret

    static QString key(const QString& service, const QString& account) { return service + u'/' + account; }

    QCoro::Task<Result> read(QString service, QString account) override {
        if (failReads) co_return Result{std::nullopt, QStringLiteral("the keychain is locked")};
        const auto it = items.constFind(key(service, account));
        if (it == items.constEnd()) co_return Result{};
        co_return Result{*it, {}};
    }
    QCoro::Task<Result> write(QString service, QString account, QString secret) override {
        if (failWrites) co_return Result{std::nullopt, QStringLiteral("the keychain refused the item")};
        ++writes;
        items.insert(key(service, account), secret);
        co_return Result{};
    }
    Place placeOf(const QString&, const QString&) const override { return place; }
};
