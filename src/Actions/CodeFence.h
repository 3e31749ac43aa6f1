#pragma once

#include <QString>

// Removes one Markdown code fence that wraps the whole reply.
namespace CodeFence {

// The reply without its surrounding fence, or the reply unchanged (untrimmed).
QString unwrap(const QString& reply);

}  // namespace CodeFence
