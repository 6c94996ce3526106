#pragma once
// The small steps with which an assembly regeneration reads a mate before
// solving it: its numbers evaluated against the assembly's parameters, its
// extra references, its components looked up by id, and the prefixes that
// say which reference a message is about.

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/assembly/mate.hpp"
#include "core/part/values/expr_lang.hpp"

namespace lv::assembly {

// Nothing without an expression, else its number; a failure gives "{name}:
// {failure}" with the name "value", "ratio", "min" or "max".
std::expected<std::optional<double>, std::string> eval_mate_value(const part::ParameterScope& scope,
                                                                  const std::optional<part::Expr>& expr,
                                                                  std::string_view name);

// "a: {}", "b: {}", "a (cam face): {}", "value: {}", "{label}: {}".
std::string error_for_ref_a(std::string_view message);
std::string error_for_ref_b(std::string_view message);
std::string error_for_cam_face(std::string_view message);
std::string error_for_value(std::string_view message);
std::string error_for_labelled_ref(std::string_view label, std::string_view message);

// The mate's references after a and b: c, then d, each when present.
std::vector<const MateRef*> collect_extra_refs(const Mate& mate);

// The component's index, or "component '{}' is not loaded".
std::expected<std::size_t, std::string> find_component_by_id(const std::map<std::string, std::size_t>& index,
                                                             std::string_view id);

}  // namespace lv::assembly
