#pragma once

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QString>

#include <optional>

// The Ollama engine's model choice, remembered per server address for a short while; the
// program keeps one for all its Ollama engines. Safe to use from any thread.
class OllamaResolveCache {
public:
    // The cached model for the address, or nothing when there is none or it has expired.
    std::optional<QString> model(const QString& host, const QDateTime& now) const;
    // Replaces the entry for the address.
    void store(const QString& host, const QString& model, const QDateTime& expiry);

private:
    struct Entry {
        QString model;
        QDateTime expiry;
    };
    mutable QMutex m_mutex;
    QHash<QString, Entry> m_entries;
};
