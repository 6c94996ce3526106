#pragma once
// The sketch group of the tool registry: edit_sketch, inspect_dxf and
// import_dxf, in this order.

#include "ai/mcp-server/src/server/tool_registry.hpp"

namespace lv::mcp::sketch {

ToolRegistry sketch_tools();

}  // namespace lv::mcp::sketch
