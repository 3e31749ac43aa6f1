#pragma once

#include "Platform/Keychain.h"

// A keychain in memory for the MCP benchmarks: they never touch the user's secrets.
class MemoryKeychain final : public Keychain {
public:
    QString secret = QStringLiteral("bench-token-0123456789abcdefghijklmnopqrstu");
    std::optional<QString> read(const QString&, const QString&, QString* error) override {
        if (error) error->clear();
        return secret;
    }
    bool write(const QString&, const QString&, const QString& s, QString*) override {
        secret = s;
        return true;
    }
};
