#pragma once

#include <QString>

#include <optional>

// The user's store of secrets (one text per service and account).
class Keychain {
public:
    virtual ~Keychain() = default;

    // The stored secret, or nullopt when there is none. When the store cannot be read at all,
    // nullopt with the reason in error (left empty for a plain "no such item").
    virtual std::optional<QString> read(const QString& service, const QString& account, QString* error = nullptr) = 0;
    // Stores or replaces the secret; false with the reason when it cannot.
    virtual bool write(const QString& service, const QString& account, const QString& secret,
                       QString* error = nullptr) = 0;

    // The Secret Service when one answers, else an owner-only file in Quillory's folder.
    static Keychain& system();
};
