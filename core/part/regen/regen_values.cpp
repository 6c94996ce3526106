/*
 * Evaluates the numbers and points that features are given as expressions, and supplies list,
 * normal and extent helpers for face work. The evaluators build on each other: the plain one adds
 * the name to an error, the next demands a positive value, and the length form adds the modelling
 * range. Each layer passes an earlier failure on unchanged, so the name is put in front once. The
 * functions keep no state and report failure as text or as an empty optional.
 */
#include "core/part/regen/regen_values.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "kernel/core/model_range.hpp"
#include "kernel/core/number_format.hpp"

namespace lv::part {
namespace {

// Normals closer than this to parallel count as one direction.
constexpr double kValueParallelDot = 0.999999999;
// Sorted values closer than this to the one kept before count as one.
constexpr double kCloseValue = 1e-6;

// Linear search that returns a pointer into the caller's span, or null for an id that is not
// listed; callers must test for null.
const adapter::FaceOutline* find_face(std::span<const adapter::FaceOutline> faces, std::uint32_t id) {
  const auto it = std::find_if(faces.begin(), faces.end(), [&](const adapter::FaceOutline& f) { return f.face_id == id; });
  return it == faces.end() ? nullptr : &*it;
}

}  // namespace

std::string kernel_error_text(const api::KernelError& error) {
  if (error.hint) return fmt::format("{} ({})", error.message, *error.hint);
  return error.message;
}

std::expected<double, std::string> eval_named_expr(const ParameterScope& scope, const Expr& expr,
                                                   std::string_view name) {
  auto value = expr_to_number(scope, expr);
  // The name is added here and nowhere further up, so callers must not prefix this text with the
  // same name again.
  if (!value) return std::unexpected(fmt::format("{}: {}", name, value.error()));
  return *value;
}

std::expected<double, std::string> eval_feature_expr(const ParameterScope& scope, const Expr& expr,
                                                     std::string_view name) {
  auto value = eval_named_expr(scope, expr, name);
  if (!value) return value;
  // Written as a negated comparison because NaN fails every comparison and would slip through a
  // test for <= 0. Positive infinity passes this line.
  if (!(*value > 0.0)) return std::unexpected(fmt::format("{} must be > 0 (got {})", name, got_number(*value)));
  return value;
}

std::expected<double, std::string> eval_length_expr(const ParameterScope& scope, const Expr& expr,
                                                    std::string_view name) {
  auto value = eval_feature_expr(scope, expr, name);
  if (!value) return value;
  // Runs after the sign check, so zero and negative lengths get the "must be > 0" text and not the
  // range text.
  if (auto error = core::length_range_error(name, *value)) return std::unexpected(std::move(*error));
  return value;
}

std::expected<core::Point3, std::string> eval_point3(const ParameterScope& scope, const ExprPoint3& point,
                                                     std::string_view name) {
  std::array<double, 3> xyz{};
  const Expr* parts[3] = {&point.x, &point.y, &point.z};
  for (std::size_t i = 0; i < 3; ++i) {
    auto value = eval_named_expr(scope, *parts[i], name);
    // Stops at the first bad coordinate, so the later ones are not evaluated. The message carries
    // the point's name but not the axis.
    if (!value) return std::unexpected(std::move(value.error()));
    xyz[i] = *value;
  }
  return core::Point3{xyz[0], xyz[1], xyz[2]};
}

std::expected<core::Point3, std::string> eval_point3_in_range(const ParameterScope& scope, const ExprPoint3& point,
                                                              std::string_view name) {
  auto p = eval_point3(scope, point, name);
  if (!p) return p;
  if (auto error = core::point_range_error(name, *p)) return std::unexpected(std::move(*error));
  return p;
}

std::string got_number(double value) { return core::format_display(value); }

std::string id_list_text(std::span<const std::uint32_t> ids) {
  std::string out = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(ids[i]);
  }
  out += "]";
  return out;
}

std::vector<std::uint32_t> non_planar_face_ids(std::span<const std::uint32_t> ids,
                                               std::span<const adapter::FaceOutline> faces) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t id : ids) {
    const auto* face = find_face(faces, id);
    // An id without a face record is left out, so an empty result does not prove that every id
    // names a planar face.
    if (face != nullptr && !face->planar) out.push_back(id);
  }
  return out;
}

std::vector<std::optional<core::Vector3>> face_plane_normals(std::span<const std::uint32_t> ids,
                                                             std::span<const adapter::FaceOutline> faces) {
  std::vector<std::optional<core::Vector3>> out;
  out.reserve(ids.size());
  for (std::uint32_t id : ids) {
    const auto* face = find_face(faces, id);
    // Pushes an entry even when there is no normal, so that entry i of the result still belongs to
    // ids[i].
    out.push_back(face != nullptr && face->planar ? face->normal : std::nullopt);
  }
  return out;
}

// The dot product is signed, so an opposite normal (dot -1) fails. For unit vectors the limit
// allows about 0.0026 degrees of tilt. An empty list gives true, so callers that need at least one
// face must check that themselves.
bool all_normals_parallel(std::span<const std::optional<core::Vector3>> normals, core::Vector3 reference) {
  return std::all_of(normals.begin(), normals.end(), [&](const std::optional<core::Vector3>& n) {
    return n.has_value() && core::dot(*n, reference) > kValueParallelDot;
  });
}

std::optional<std::size_t> first_nonzero_axis(const std::array<double, 3>& values, std::size_t first,
                                              std::size_t last) {
  // The test is exact: 1e-12 counts as not 0, and -0.0 counts as 0. For {0, 0, 5} the range [0, 2)
  // finds nothing and [0, 3) gives 2.
  for (std::size_t i = first; i < std::min<std::size_t>(last, 3); ++i) {
    if (values[i] != 0.0) return i;  // NaN compares unequal: counts as not 0
  }
  return std::nullopt;
}

std::vector<double> dedup_close_values(std::span<const double> sorted) {
  std::vector<double> out;
  for (double v : sorted) {
    // Measuring from the last value kept stops a chain of small steps from collapsing into one: 0,
    // 0.0000008, 0.0000016 keeps the first and the third. Unsorted input would leave duplicates
    // that are not neighbours.
    if (!out.empty() && std::fabs(v - out.back()) <= kCloseValue) continue;
    out.push_back(v);
  }
  return out;
}

std::vector<std::string> short_number_texts(std::span<const double> values) {
  std::vector<std::string> out;
  out.reserve(values.size());
  for (double v : values) {
    std::string text = core::format_fixed(v, 4);
    // Zeros are stripped only behind a decimal point, otherwise a text such as "100" would shrink
    // to "1". So 12.5 goes from "12.5000" to "12.5", and 10 goes from "10.0000" through "10." to
    // "10".
    if (text.find('.') != std::string::npos) {
      while (!text.empty() && text.back() == '0') text.pop_back();
      if (!text.empty() && text.back() == '.') text.pop_back();
    }
    out.push_back(std::move(text));
  }
  return out;
}

// An edge shared by two faces is visited twice, which does not change a minimum or maximum. The
// direction is not normalised: the results are distances only for a unit vector, and a vector of
// length 2 doubles them.
std::optional<std::pair<double, double>> extent_along_direction(std::span<const FaceEdgeLoops> faces,
                                                                std::span<const adapter::EdgeDescription> edges,
                                                                core::Point3 origin, core::Vector3 direction) {
  std::optional<std::pair<double, double>> range;
  for (const auto& face : faces) {
    for (const auto& loop : face.loops) {
      for (std::uint32_t edge_id : loop) {
        const auto it = std::find_if(edges.begin(), edges.end(),
                                     [&](const adapter::EdgeDescription& e) { return e.edge_id == edge_id; });
        // Edge ids without a description are skipped, so the extent covers only the edges that
        // were found.
        if (it == edges.end()) continue;
        for (const auto& p : it->points) {
          const double d = core::dot(p - origin, direction);
          if (!range) {
            // The first point seeds both ends. Starting from 0 would pull the origin into the
            // range: points at 2 and 5 must give (2, 5), not (0, 5).
            range = std::pair{d, d};
          } else {
            range->first = std::min(range->first, d);
            range->second = std::max(range->second, d);
          }
        }
      }
    }
  }
  return range;
}

// The index is printed as passed in, so index 2 reads "sections[2]: ...".
std::string section_error(std::size_t index, std::string_view message) {
  return fmt::format("sections[{}]: {}", index, message);
}
std::string guide_error(std::size_t index, std::string_view message) {
  return fmt::format("guides[{}]: {}", index, message);
}
std::string start_condition_error(std::string_view message) { return fmt::format("startCondition: {}", message); }
std::string end_condition_error(std::string_view message) { return fmt::format("endCondition: {}", message); }
std::string prefix_up_to_error(std::string_view message) { return fmt::format("upTo: {}", message); }

std::expected<std::pair<ConditionType, double>, std::string> loft_condition_weight(
    const ParameterScope& scope, const std::optional<SectionCondition>& condition, std::string_view field) {
  if (!condition) return std::pair{ConditionType::None, 1.0};
  // A condition without a weight keeps its type and gets the neutral weight 1.
  if (!condition->weight) return std::pair{condition->type, 1.0};
  // With the field "startCondition" and a weight of -1 the failure reads "startCondition.weight
  // must be > 0 (got -1)".
  const std::string label = fmt::format("{}.weight", field);
  auto weight = eval_feature_expr(scope, *condition->weight, label);
  if (!weight) return std::unexpected(std::move(weight.error()));
  return std::pair{condition->type, *weight};
}

std::expected<std::pair<ConditionType, double>, std::string> boundary_condition_weight(
    const ParameterScope& scope, const std::optional<SectionCondition>& condition, std::string_view label) {
  if (!condition) return std::pair{ConditionType::None, 1.0};
  if (!condition->weight) return std::pair{condition->type, 1.0};
  auto weight = eval_named_expr(scope, *condition->weight, label);
  if (!weight) return std::unexpected(std::move(weight.error()));
  // The finite test is needed for positive infinity, which passes the > 0 test. This text leaves
  // out the label, unlike an expression error, which begins with it.
  if (!std::isfinite(*weight) || !(*weight > 0.0)) {
    return std::unexpected(fmt::format("weight must be > 0 (got {})", got_number(*weight)));
  }
  return std::pair{condition->type, *weight};
}

}  // namespace lv::part
