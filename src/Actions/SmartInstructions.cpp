#include "Actions/SmartInstructions.h"

#include "Base/TextUtil.h"

namespace SmartInstructions {

bool isSmart(const QString& instructions) {
    return TextUtil::contains(
        QStringLiteral("\\b(open|launch|navigate|go to|look up|load|browse|browser|search|play)\\b"), instructions, true);
}

}  // namespace SmartInstructions
