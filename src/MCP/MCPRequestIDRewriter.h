#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>

// Gives every request of one server run an id of its own ("quillory-req-N") on the way in
// and puts the client's id back on the way out, so two clients using the same id at the same
// time never meet. Safe to use from several threads.
class MCPRequestIDRewriter {
public:
    struct Rewritten {
        std::optional<QByteArray> body;
        std::optional<QString> token;  // the new id, when one was given
    };

    Rewritten rewrite(const std::optional<QByteArray>& body);
    std::optional<QByteArray> restore(const std::optional<QByteArray>& body, const std::optional<QString>& token);

private:
    QMutex m_mutex;
    quint64 m_counter = 0;
    QHash<QString, nlohmann::json> m_originalIDs;
};
