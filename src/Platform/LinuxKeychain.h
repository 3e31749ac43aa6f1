#pragma once

#include "Platform/Keychain.h"

#include <QHash>

class Clock;
class SecretServiceClient;

// Secrets in the desktop's Secret Service, asked with a time limit for a service that does not
// answer; while the service shows a prompt of its own, the user's answer is waited for. A
// secret the service does not store (it failed, its prompt was dismissed, or it never replied)
// goes to an owner-only JSON file in Quillory's folder instead, and a read looks in both; the
// log says which one holds what. Use from one thread.
class LinuxKeychain final : public Keychain {
public:
    static constexpr double kTimeLimitSeconds = 3.0;

    // fallbackFile: "keychain.json" in Quillory's folder when empty.
    LinuxKeychain(SecretServiceClient& service, Clock& clock, QString fallbackFile = {},
                  double timeLimitSeconds = kTimeLimitSeconds);

    QCoro::Task<Result> read(QString service, QString account) override;
    QCoro::Task<Result> write(QString service, QString account, QString secret) override;
    Place placeOf(const QString& service, const QString& account) const override;

    QString fallbackFile() const { return m_file; }

private:
    enum class Store { secretService, file };
    void say(Store store, const QString& reason = {});
    void keep(const QString& service, const QString& account, Store store);
    Result readFile(const QString& service, const QString& account) const;
    // Sets the secret, or with none removes the item; the reason when that fails.
    QString writeFile(const QString& service, const QString& account, const std::optional<QString>& secret) const;

    SecretServiceClient& m_service;
    Clock& m_clock;
    QString m_file;
    double m_limit;
    QString m_said;  // the last line logged about where secrets are
    QString m_dismissed;  // why the service is not asked again: the user dismissed its prompt
    QHash<QString, Store> m_places;  // "service/account" → where its secret is
};
