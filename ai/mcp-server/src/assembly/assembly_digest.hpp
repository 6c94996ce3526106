#pragma once
// How replies show an assembly: a short digest of the document and its
// solve report (name, revision, solve state, one short record per component
// and per mate, parameter values and errors, numbers to four decimals), and
// the reply of the history and rebuild commands on an assembly.

#include <string>
#include <string_view>

#include "kernel/json/value.hpp"

namespace lv::mcp::assembly {

// The digest of an assembly document and its report. Inputs of any shape:
// what is missing or of another kind counts as absent.
json::JsonValue assembly_digest(const json::JsonValue& document, const json::JsonValue& report);

// "{verb} on assembly {model_id}: now at revision {}.", the digest of the
// result's `document` and `report`, "Call render_views to see the restored
// state.".
std::string assembly_change_reply(std::string_view verb, std::string_view model_id, const json::JsonValue& result);

}  // namespace lv::mcp::assembly
