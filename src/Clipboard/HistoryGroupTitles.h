#pragma once

#include "Clipboard/ClipGrouping.h"

class UserDefaults;

// The titles under which groups were first shown, kept in the defaults under
// "historyGroupTitles", so a group keeps its name while its clips change.
namespace HistoryGroupTitles {

constexpr int kMaxEntries = 400;

// The stored titles; empty when missing or not a dictionary of strings.
ClipGrouping::Titles stored(const UserDefaults& defaults);
// Adds the keys not yet stored (a stored key keeps its first title), cuts back to 400 by
// dropping keys first in code-point order that are not in `titles`, and writes only when
// something changed.
void remember(const ClipGrouping::Titles& titles, UserDefaults& defaults);

}  // namespace HistoryGroupTitles
