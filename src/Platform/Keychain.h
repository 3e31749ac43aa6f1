#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The user's store of secrets (one text per service and account). Its stores may live in other
// processes: every call completes later, on the calling thread, and never blocks it.
class Keychain {
public:
    // A read's secret (none when there is no such item) or, when the stores could not tell,
    // why not; a write's failure reason (empty when stored).
    struct Result {
        std::optional<QString> secret;
        QString error;
        bool ok() const { return error.isEmpty(); }
    };

    // Where a secret was last found or put: the desktop's keyring, or a file (named).
    struct Place {
        enum class Kind { unknown, keyring, file } kind = Kind::unknown;
        QString file;
    };

    virtual ~Keychain() = default;

    virtual QCoro::Task<Result> read(QString service, QString account) = 0;
    // Stores or replaces the secret.
    virtual QCoro::Task<Result> write(QString service, QString account, QString secret) = 0;
    // Unknown until a read found the secret or a write put it somewhere.
    virtual Place placeOf(const QString& service, const QString& account) const = 0;
};
