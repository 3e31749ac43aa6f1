#include "History/SemanticHistorySearch.h"

SemanticHistorySearch& SemanticHistorySearch::shared() {
    static SemanticHistorySearch instance;
    return instance;
}
