#include "MCP/MCPTools.h"

MCPTools::TransformRunner& MCPTools::transformRunner() {
    static TransformRunner runner;
    return runner;
}
