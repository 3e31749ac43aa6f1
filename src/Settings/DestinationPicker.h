#pragma once

#include "Settings/ActionDraft.h"

#include <QList>
#include <QString>

#include <optional>

// What the destination controls of the Actions tab offer, as plain data: the review's picker
// "Send the result to" with its groups, the list's shorter re-point menu, and the webhook
// sheet's address check. Choosing, panels and the sheet's state live in ActionBuilderModel.
namespace DestinationPicker {

// The picker values that stand for a choice still to be made in a dialog; never stored.
inline const QString kAppChoose = QStringLiteral("app-choose");
inline const QString kFileChoose = QStringLiteral("file-choose");
inline const QString kFileAppendChoose = QStringLiteral("file-append-choose");
inline const QString kWebhookChoose = QStringLiteral("webhook-choose");
bool isChooseValue(const QString& value);

struct Item {
    QString group;  // empty for the ungrouped items at the top
    QString label;
    QString value;  // the destination string the item selects
    bool operator==(const Item&) const = default;
};
// The review picker's items, in menu order, for the view's current destination and lists.
QList<Item> reviewItems(const ActionDraft& view);

// The folder of a "file:" destination, the file of a "file-append:" one; nothing otherwise.
std::optional<QString> filePath(const QString& destination);
std::optional<QString> appendPath(const QString& destination);
// The address's host (or the whole address) and the preset, for a webhook destination.
std::optional<QString> webhookSummary(const QString& destination);
// A path with the home folder written as "~".
QString abbreviatedPath(const QString& path);

// One entry of the custom action list's destination menu.
struct MenuItem {
    enum class Kind { pick, otherApp, divider };
    Kind kind = Kind::pick;
    QString label;
    std::optional<QString> pick;  // what onPick receives; nothing is "Clipboard only"
    bool operator==(const MenuItem&) const = default;
};
QList<MenuItem> destinationMenuItems(const ActionDraft& view);

// The webhook sheet's verdict on the typed address.
struct WebhookCheck {
    QString address;                 // the text without its surrounding spaces and tabs
    std::optional<QString> warning;  // shown in orange under the field
    bool canSave = false;
    bool operator==(const WebhookCheck&) const = default;
};
WebhookCheck checkWebhook(const QString& typed);
// The destination string "Save" stores.
QString webhookDestination(const QString& typed, const QString& preset);
// The "Body" picker: label and raw value per preset, in order.
QList<QPair<QString, QString>> webhookPresetItems();

}  // namespace DestinationPicker
