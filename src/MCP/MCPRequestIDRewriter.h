#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// Gives every request of one server run an id of its own ("quillory-req-N") on the way in
// and puts the client's id back on the way out, so two clients using the same id at the same
// time never meet. Works on parsed messages, after the request checks. Safe to use from
// several threads.
class MCPRequestIDRewriter {
public:
    // Gives a request (a text "method" and an id that is not null) its new id; that id is the
    // token for restore. Anything else is left as it is, with no token.
    std::optional<QString> rewrite(nlohmann::json& message);
    // Puts the client's id back into a reply that has an "id".
    void restore(nlohmann::json& reply, const std::optional<QString>& token);

private:
    QMutex m_mutex;
    quint64 m_counter = 0;
    QHash<QString, nlohmann::json> m_originalIDs;
};
