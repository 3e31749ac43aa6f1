#pragma once

// Why the popup offers actions: for the user's copy (or a notice), or for an earlier result.
enum class PopupTriggerContext { copy, chain };
