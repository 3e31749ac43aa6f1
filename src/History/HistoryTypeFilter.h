#pragma once

#include "Clipboard/ClipItem.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Which type chips the picker's filter bar shows, and the order Left and Right step through
// the mode pills and the chips.
namespace HistoryTypeFilter {

// The type names in their fixed order; a tag outside it never gets a chip.
const QStringList& typeNames();
// The type names some clip carries, in the fixed order.
QStringList available(const QList<ClipItem>& items, const std::function<QString(const ClipItem&)>& tag);
// The modes, then "All" (absent), then the types.
QList<std::optional<QString>> pillOrder(const QStringList& modes, const QStringList& types);

}  // namespace HistoryTypeFilter
