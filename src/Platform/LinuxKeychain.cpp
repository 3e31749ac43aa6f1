#include "Platform/LinuxKeychain.h"

#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <libsecret/secret.h>

namespace {

const SecretSchema* schema() {
    static const SecretSchema s = {
        "ai.quillory.Quillory.Secret",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

QString takeError(GError* error) {
    const QString text = error && error->message ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
    if (error) g_error_free(error);
    return text;
}

const Logger& log() {
    static const Logger logger(QStringLiteral("keychain"));
    return logger;
}

}  // namespace

LinuxKeychain::LinuxKeychain(QString fallbackFile)
    : m_file(fallbackFile.isEmpty() ? QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("keychain.json"))
                                    : std::move(fallbackFile)) {}

void LinuxKeychain::decide() {
    if (m_backend != Backend::undecided) return;
    // A lookup of an item nobody stores tells whether a Secret Service answers at all.
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "service", "ai.quillory.Quillory.probe",
                                               "account", "probe", nullptr);
    if (found) secret_password_free(found);
    if (error) {
        const QString reason = takeError(error);
        m_backend = Backend::file;
        log().error(QStringLiteral("No Secret Service answered (%1): secrets are kept in %2, readable only by you")
                        .arg(reason, m_file));
    } else {
        m_backend = Backend::secretService;
        log().info(QStringLiteral("Secrets are kept in the Secret Service"));
    }
}

bool LinuxKeychain::usesFile() {
    QMutexLocker lock(&m_mutex);
    decide();
    return m_backend == Backend::file;
}

std::optional<QString> LinuxKeychain::read(const QString& service, const QString& account, QString* error) {
    QMutexLocker lock(&m_mutex);
    decide();
    if (error) error->clear();
    if (m_backend == Backend::file) return readFile(service, account, error);
    GError* gerror = nullptr;
    gchar* found = secret_password_lookup_sync(schema(), nullptr, &gerror, "service", service.toUtf8().constData(),
                                               "account", account.toUtf8().constData(), nullptr);
    if (gerror) {
        const QString reason = takeError(gerror);
        if (error) *error = reason;
        return std::nullopt;
    }
    if (!found) return std::nullopt;
    QString secret = QString::fromUtf8(found);
    secret_password_free(found);
    return secret;
}

bool LinuxKeychain::write(const QString& service, const QString& account, const QString& secret, QString* error) {
    QMutexLocker lock(&m_mutex);
    decide();
    if (m_backend == Backend::file) return writeFile(service, account, secret, error);
    GError* gerror = nullptr;
    const QByteArray label = QStringLiteral("Quillory: %1").arg(account).toUtf8();
    const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                                   secret.toUtf8().constData(), nullptr, &gerror, "service",
                                                   service.toUtf8().constData(), "account",
                                                   account.toUtf8().constData(), nullptr);
    if (!ok || gerror) {
        const QString reason = takeError(gerror);
        if (error) *error = reason;
        return false;
    }
    return true;
}

// The file: {"service": {"account": "secret"}}.
std::optional<QString> LinuxKeychain::readFile(const QString& service, const QString& account, QString* error) const {
    if (!QFile::exists(m_file)) return std::nullopt;
    bool ok = false;
    const QByteArray bytes = AtomicFile::read(m_file, &ok);
    if (!ok) {
        if (error) *error = QStringLiteral("cannot read %1").arg(m_file);
        return std::nullopt;
    }
    const nlohmann::json all = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!all.is_object()) {
        if (error) *error = QStringLiteral("%1 is not a secrets file").arg(m_file);
        return std::nullopt;
    }
    const auto s = all.find(service.toStdString());
    if (s == all.end() || !s->is_object()) return std::nullopt;
    const auto a = s->find(account.toStdString());
    if (a == s->end() || !a->is_string()) return std::nullopt;
    return QString::fromStdString(a->get<std::string>());
}

bool LinuxKeychain::writeFile(const QString& service, const QString& account, const QString& secret,
                              QString* error) const {
    nlohmann::json all = nlohmann::json::object();
    if (QFile::exists(m_file)) {
        bool ok = false;
        const QByteArray bytes = AtomicFile::read(m_file, &ok);
        all = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
        // Never write over a file we cannot understand: it may hold other secrets.
        if (!ok || !all.is_object()) {
            if (error) *error = QStringLiteral("%1 is not a secrets file; it was left as it is").arg(m_file);
            return false;
        }
    }
    if (!all[service.toStdString()].is_object()) all[service.toStdString()] = nlohmann::json::object();
    all[service.toStdString()][account.toStdString()] = secret.toStdString();
    if (!AppPaths::ensureFolder(QFileInfo(m_file).absolutePath())) {
        if (error) *error = QStringLiteral("cannot create the folder of %1").arg(m_file);
        return false;
    }
    const QString failure = AtomicFile::write(m_file, QByteArray::fromStdString(all.dump(2)));
    if (!failure.isEmpty()) {
        if (error) *error = failure;
        return false;
    }
    return true;
}

Keychain& Keychain::system() {
    static LinuxKeychain keychain;
    return keychain;
}
