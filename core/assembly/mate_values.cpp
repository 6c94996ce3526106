/*
 * Small stateless steps that read one mate's inputs: optional expressions become optional numbers,
 * component ids become indices, and failures are returned as text that says which part of the mate
 * they concern.
 */
#include "core/assembly/mate_values.hpp"

#include <fmt/format.h>

namespace lv::assembly {

std::expected<std::optional<double>, std::string> eval_mate_value(const part::ParameterScope& scope,
                                                                  const std::optional<part::Expr>& expr,
                                                                  std::string_view name) {
  // An absent expression is a success holding an empty optional, so callers must test twice: first
  // for failure, then for a value.
  if (!expr) return std::optional<double>();
  auto v = part::expr_to_number(scope, *expr);
  if (!v) return std::unexpected(fmt::format("{}: {}", name, v.error()));
  return std::optional<double>(*v);
}

std::string error_for_ref_a(std::string_view message) { return fmt::format("a: {}", message); }
std::string error_for_ref_b(std::string_view message) { return fmt::format("b: {}", message); }
std::string error_for_cam_face(std::string_view message) { return fmt::format("a (cam face): {}", message); }
std::string error_for_value(std::string_view message) { return fmt::format("value: {}", message); }
std::string error_for_labelled_ref(std::string_view label, std::string_view message) {
  return fmt::format("{}: {}", label, message);
}

// The pointers refer into `mate`, so it must outlive them. Position does not identify the
// reference: with only d set, d is element 0.
std::vector<const MateRef*> collect_extra_refs(const Mate& mate) {
  std::vector<const MateRef*> out;
  if (mate.c) out.push_back(&*mate.c);
  if (mate.d) out.push_back(&*mate.d);
  return out;
}

std::expected<std::size_t, std::string> find_component_by_id(const std::map<std::string, std::size_t>& index,
                                                             std::string_view id) {
  // The map's default ordering has no lookup by string_view, hence the temporary string.
  const auto it = index.find(std::string(id));
  if (it == index.end()) return std::unexpected(fmt::format("component '{}' is not loaded", id));
  return it->second;
}

}  // namespace lv::assembly
