/*
 * Holds the tools by name and builds the set a profile offers. build_tool_registry collects the
 * groups, merges them into one registry and, for the core profile, hands it to
 * derive_core_profile, which drops unlisted tools and rewrites the rest. Entries go in through
 * add, which keys them by the name in their definition, so a later tool replaces an earlier one of
 * the same name.
 */
#include "ai/mcp-server/src/server/tool_registry.hpp"

#include <fmt/format.h>

#include <array>

#include "ai/mcp-server/src/assembly/assembly_tools.hpp"
#include "ai/mcp-server/src/check/design_check.hpp"
#include "ai/mcp-server/src/direct/direct_tools.hpp"
#include "ai/mcp-server/src/drawing/drawing_tools.hpp"
#include "ai/mcp-server/src/log/log.hpp"
#include "ai/mcp-server/src/materials/material_tools.hpp"
#include "ai/mcp-server/src/measure/measure_tool.hpp"
#include "ai/mcp-server/src/report/bug_report.hpp"
#include "ai/mcp-server/src/modeling/helper_tools.hpp"
#include "ai/mcp-server/src/modeling/part_tools.hpp"
#include "ai/mcp-server/src/profile/core_profile.hpp"
#include "ai/mcp-server/src/server/status_tools.hpp"
#include "ai/mcp-server/src/server/view_tools.hpp"
#include "ai/mcp-server/src/sketch/sketch_tools.hpp"
#include "ai/mcp-server/src/surface/surface_tool.hpp"

namespace lv::mcp {

namespace {
constexpr std::size_t kMaxToolNameLength = 128;
constexpr std::size_t kToolGroups = 12;

// Compares ASCII ranges directly, so the result does not depend on the locale, and the bytes of a
// multi-byte UTF-8 character are refused.
bool name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.';
}
}  // namespace

protocol::ToolResult deserialize_error(const json::JsonError& error) {
  return protocol::ToolResult::error_text(fmt::format("failed to deserialize parameters: {}", error.message));
}

// Reports only the first problem found. The empty check must come first, because front() and
// back() below need at least one character. Length counts bytes: 128 passes, 129 does not.
std::optional<std::string> tool_name_problem(std::string_view name) {
  if (name.empty()) return "Tool name is empty.";
  if (name.size() > kMaxToolNameLength) {
    return fmt::format("Tool name exceeds maximum length of {} characters (current: {}).", kMaxToolNameLength,
                       name.size());
  }
  for (char c : name) {
    if (!name_character(c)) return fmt::format("Tool name contains invalid characters: {}.", name);
  }
  if (name.front() == '-' || name.front() == '.' || name.back() == '-' || name.back() == '.') {
    return fmt::format("Tool name cannot start or end with a dash or a dot: {}.", name);
  }
  return std::nullopt;
}

void ToolRegistry::add(protocol::ToolDefinition definition, SharedToolHandler handler) {
  if (auto problem = tool_name_problem(definition.name)) {
    log::warn(log::Target::Protocol,
              fmt::format("{} Tool registration will proceed, but this may cause compatibility issues.", *problem));
  }
  // The key is copied out before the definition is moved from; afterwards definition.name could no
  // longer be relied on.
  std::string name = definition.name;
  entries_.insert_or_assign(std::move(name), ToolEntry{std::move(definition), std::move(handler)});
}

ToolRegistry& ToolRegistry::merge(ToolRegistry other) {
  // Taking other by value lets its entries be moved out. The names pass through add again, so an
  // unusual name is warned about once more on each merge.
  for (auto& [name, entry] : other.entries_) add(std::move(entry.definition), std::move(entry.handler));
  return *this;
}

// The map's transparent comparator lets a string_view be looked up without building a string. The
// pointer stays valid while other tools are added or removed, until this entry itself is erased.
const ToolEntry* ToolRegistry::find(std::string_view name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

ToolEntry* ToolRegistry::find(std::string_view name) {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

bool ToolRegistry::erase(std::string_view name) {
  auto it = entries_.find(name);
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

std::vector<protocol::ToolDefinition> ToolRegistry::definitions() const {
  std::vector<protocol::ToolDefinition> out;
  out.reserve(entries_.size());
  for (const auto& [name, entry] : entries_) out.push_back(entry.definition);
  return out;
}

std::vector<std::string> ToolRegistry::names() const {
  std::vector<std::string> out;
  for (const auto& [name, entry] : entries_) out.push_back(name);
  return out;
}

SharedToolHandler forward_core_call(SharedToolHandler previous, std::string_view) { return previous; }

void derive_core_profile(ToolRegistry& registry, std::span<const CoreToolEntry> core_list,
                         const CoreAdapter& adapter) {
  // Must run before the removal below, which may drop apply_operations. Both entries share one
  // handler until the last loop gives a listed entry its wrapped one.
  if (const ToolEntry* apply = registry.find("apply_operations")) {
    protocol::ToolDefinition copy = apply->definition;
    copy.name = "add_feature";
    SharedToolHandler handler = apply->handler;
    registry.add(std::move(copy), std::move(handler));
  }
  // names() returns a copy, so erasing inside the loop does not disturb the iteration.
  for (const std::string& name : registry.names()) {
    bool listed = false;
    for (const CoreToolEntry& e : core_list) listed = listed || e.name == name;
    if (!listed) registry.erase(name);
  }
  for (const CoreToolEntry& e : core_list) {
    ToolEntry* entry = registry.find(e.name);
    if (entry == nullptr) {
      log::error(log::Target::Main, fmt::format("core profile: tool {} is not registered", e.name));
      continue;
    }
    entry->definition.annotations.reset();
    entry->definition.description = e.description;
    entry->definition.input_schema = std::make_shared<const json::JsonValue>(
        e.input_schema.is_object() ? e.input_schema : json::JsonValue(json::JsonObject{}));
    // Replaces the pointer in this entry only, so another entry sharing the old handler keeps it.
    // The adapter gets the name as a view into core_list and must copy it to keep it beyond the
    // list's life.
    entry->handler = adapter(entry->handler, e.name);
  }
}

ToolRegistry build_tool_registry(ToolProfile profile) {
  // Status and viewport; part modelling; measurement; drawings; assemblies;
  // design check; surface analysis; bug reports; imported models;
  // materials and looks; sketches and DXF; selection. Each group is filled
  // by the tools that belong to it.
  std::array<ToolRegistry, kToolGroups> groups;
  groups[0] = status_tools();
  groups[0].merge(view_tools());
  groups[1] = modeling::part_tools();
  groups[1].merge(modeling::sketch_check_and_reference_tools());
  groups[2] = measure::measure_tools();
  groups[3] = drawing::drawing_tools();
  groups[4] = assembly::assembly_tools();
  groups[5] = check::check_tools();
  groups[6] = surface::surface_tools();
  groups[7] = report::report_tools();
  groups[8] = direct::direct_tools();
  groups[9] = materials::material_tools();
  groups[10] = sketch::sketch_tools();
  groups[11] = selection_tools();
  ToolRegistry registry = std::move(groups[0]);
  // Starts at 1 because group 0 has already been moved into registry. Merge order decides which
  // tool wins a shared name, not the listing order, which the map sorts by name.
  for (std::size_t i = 1; i < groups.size(); ++i) registry.merge(std::move(groups[i]));
  if (profile == ToolProfile::Core) {
    const std::vector<CoreToolEntry> core = core_tool_list();
    derive_core_profile(registry, core, core_tool_wrapper);
  }
  return registry;
}

}  // namespace lv::mcp
