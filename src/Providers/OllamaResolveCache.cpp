#include "Providers/OllamaResolveCache.h"

std::optional<QString> OllamaResolveCache::model(const QString& host, const QDateTime& now) const {
    QMutexLocker lock(&m_mutex);
    const auto it = m_entries.constFind(host);
    if (it == m_entries.constEnd() || !(it->expiry > now)) return std::nullopt;
    return it->model;
}

void OllamaResolveCache::store(const QString& host, const QString& model, const QDateTime& expiry) {
    QMutexLocker lock(&m_mutex);
    m_entries.insert(host, Entry{model, expiry});
}
