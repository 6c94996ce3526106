#pragma once
// Small services the feature rebuilds share: kernel failures as text, named
// expressions and points, and the number and list utilities of the
// face-editing features. All failures are texts for the calling feature.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/part/features/loft.hpp"
#include "core/part/values/expr.hpp"
#include "core/part/values/expr_lang.hpp"
#include "kernel/adapter/edge_shape.hpp"
#include "kernel/adapter/listings.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/core/vector.hpp"

namespace lv::part {

// The error's message; "{message} ({hint})" when it has a hint.
std::string kernel_error_text(const api::KernelError& error);

// The value, or "{name}: {expression error}".
std::expected<double, std::string> eval_named_expr(const ParameterScope& scope, const Expr& expr,
                                                   std::string_view name);
// As eval_named_expr; a value that is not > 0 (NaN included) fails with
// "{name} must be > 0 (got {value})".
std::expected<double, std::string> eval_feature_expr(const ParameterScope& scope, const Expr& expr,
                                                     std::string_view name);
// As eval_feature_expr, for a length: a positive value outside the
// modelling range fails with "{name} {value} mm is outside the modelling
// range (lengths from 0.000001 to 1000000 mm)".
std::expected<double, std::string> eval_length_expr(const ParameterScope& scope, const Expr& expr,
                                                    std::string_view name);
// x, y and z in turn; the first failure reads "{name}: {expression error}".
std::expected<core::Point3, std::string> eval_point3(const ParameterScope& scope, const ExprPoint3& point,
                                                     std::string_view name);
// As eval_point3; a coordinate outside the modelling range fails with
// "{name} {coordinate} mm is outside the modelling range (coordinates from
// -1000000 to 1000000 mm)".
std::expected<core::Point3, std::string> eval_point3_in_range(const ParameterScope& scope, const ExprPoint3& point,
                                                              std::string_view name);


// A "(got {})" number: shortest decimal, no exponent.
std::string got_number(double value);

// The ids as "[1, 2, 3]".
std::string id_list_text(std::span<const std::uint32_t> ids);

// The ids, in order, whose face record exists and is not planar.
std::vector<std::uint32_t> non_planar_face_ids(std::span<const std::uint32_t> ids,
                                               std::span<const adapter::FaceOutline> faces);
// Per id the plane normal of its face; none for a face that is not planar or
// not listed.
std::vector<std::optional<core::Vector3>> face_plane_normals(std::span<const std::uint32_t> ids,
                                                             std::span<const adapter::FaceOutline> faces);
// True when every normal is present and its dot product with the reference
// exceeds 0.999999999.
bool all_normals_parallel(std::span<const std::optional<core::Vector3>> normals, core::Vector3 reference);
// The first index in [first, last) (clamped to 3) whose number is not 0; NaN
// counts as not 0.
std::optional<std::size_t> first_nonzero_axis(const std::array<double, 3>& values, std::size_t first,
                                              std::size_t last);
// The sorted list without every value within 1e-6 of the value kept before it.
std::vector<double> dedup_close_values(std::span<const double> sorted);
// Each number with 4 decimals, trailing zeros and a trailing point removed.
std::vector<std::string> short_number_texts(std::span<const double> values);

// A face given by the edge ids of its loops.
struct FaceEdgeLoops {
  std::uint32_t face = 0;
  std::vector<std::vector<std::uint32_t>> loops;
};
// The smallest and largest (p - origin) . direction over the polyline points
// of the faces' edges, or none when there is no point.
std::optional<std::pair<double, double>> extent_along_direction(std::span<const FaceEdgeLoops> faces,
                                                                std::span<const adapter::EdgeDescription> edges,
                                                                core::Point3 origin, core::Vector3 direction);

// Prefixes of messages about one section, guide or end condition.
std::string section_error(std::size_t index, std::string_view message);
std::string guide_error(std::size_t index, std::string_view message);
std::string start_condition_error(std::string_view message);
std::string end_condition_error(std::string_view message);
std::string prefix_up_to_error(std::string_view message);

// A condition's type and weight. A loft condition's weight is evaluated as
// "{field}.weight" and must be > 0; no condition is (none, 1).
std::expected<std::pair<ConditionType, double>, std::string> loft_condition_weight(
    const ParameterScope& scope, const std::optional<SectionCondition>& condition, std::string_view field);
// The boundary's form: the label names the weight ("startCondition.weight");
// a weight that is not finite or not > 0 fails with "weight must be > 0
// (got {})". With no condition the weight is not used (1).
std::expected<std::pair<ConditionType, double>, std::string> boundary_condition_weight(
    const ParameterScope& scope, const std::optional<SectionCondition>& condition, std::string_view label);

}  // namespace lv::part
