#pragma once

#include "Platform/Keychain.h"

// A keychain in memory for the MCP benchmarks: they never touch the user's secrets.
class MemoryKeychain final : public Keychain {
public:
    QString secret = QStringLiteral("bench-token-0123456789abcdefghijklmnopqrstu");
    QCoro::Task<Result> read(QString, QString) override { co_return Result{secret, {}}; }
    QCoro::Task<Result> write(QString, QString, QString s) override {
        secret = s;
        co_return Result{};
    }
    Place placeOf(const QString&, const QString&) const override { return {Place::Kind::keyring, {}}; }
};
