#pragma once

#include "Platform/Keychain.h"

#include <QMutex>

// Secrets in the desktop's Secret Service (libsecret). Where no Secret Service answers, they
// go to an owner-only JSON file in Quillory's folder instead; the log says once which is used.
class LinuxKeychain final : public Keychain {
public:
    // fallbackFile: the file used without a Secret Service ("keychain.json" in Quillory's folder
    // when empty).
    explicit LinuxKeychain(QString fallbackFile = {});

    std::optional<QString> read(const QString& service, const QString& account, QString* error = nullptr) override;
    bool write(const QString& service, const QString& account, const QString& secret,
               QString* error = nullptr) override;

    // Whether the file stands in for the Secret Service (decided at the first use).
    bool usesFile();
    QString fallbackFile() const { return m_file; }

private:
    enum class Backend { undecided, secretService, file };
    void decide();
    std::optional<QString> readFile(const QString& service, const QString& account, QString* error) const;
    bool writeFile(const QString& service, const QString& account, const QString& secret, QString* error) const;

    QString m_file;
    Backend m_backend = Backend::undecided;
    QMutex m_mutex;
};
