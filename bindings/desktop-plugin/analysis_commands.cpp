/*
 * Reads the arguments of the measuring and surface analysis commands, runs the computations and
 * writes their JSON replies. Each command first turns the request into a plain argument struct; a
 * failed read ends the command there. It then gives answer_job a function that owns the arguments
 * and a shared pointer to the document state, so both stay alive until the job is done. The two
 * curvature commands prefer the kernel's modeler when the body has an exact form, and fall back to
 * the display mesh when it has none or when the kernel fails in a way they tolerate.
 */
#include "bindings/desktop-plugin/analysis_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "bindings/desktop-plugin/request_args.hpp"
#include "bindings/desktop-plugin/runtime.hpp"
#include "core/document/mass_properties.hpp"
#include "core/document/part_edit.hpp"
#include "core/document/pick_resolution.hpp"
#include "core/measure/measure_report.hpp"
#include "core/surface_analysis/analysis_bodies.hpp"
#include "core/surface_analysis/analyze_surfaces.hpp"
#include "core/surface_analysis/report_json.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/json/record.hpp"
#include "kernel/json/writer.hpp"

namespace lv::desktop_plugin {
namespace {

using document::CommandError;
using document::LumovessaState;
namespace sa = surface_analysis;

// A pick argument: the pick reader's refusal is the argument error.
std::expected<measure::EntityRef, std::string> entity_ref(const Args& args, std::string_view key,
                                                          const json::JsonValue& value) {
  auto pick = measure::entity_ref_from_value(value);
  if (!pick) return std::unexpected(args.invalid(key, pick.error().message));
  return std::move(*pick);
}

void write_point(json::JsonWriter& w, const core::Point3& p) {
  w.begin_array().float_number(p.x).float_number(p.y).float_number(p.z).end_array();
}
void write_vector(json::JsonWriter& w, const core::Vector3& v) {
  w.begin_array().float_number(v.x).float_number(v.y).float_number(v.z).end_array();
}

}  // namespace

// read_into stores the value on success and returns the message on failure, so a filled optional
// here means an error. The readers below follow the same pattern and stop at the first argument
// that fails.
std::expected<MeasureArgs, std::string> read_measure_args(const Args& args) {
  MeasureArgs out;
  if (auto e = read_into(args.text("modelId"), out.model_id)) return std::unexpected(std::move(*e));
  auto a = args.value("a");
  if (!a) return std::unexpected(std::move(a.error()));
  auto pick_a = entity_ref(args, "a", *a);
  if (!pick_a) return std::unexpected(std::move(pick_a.error()));
  out.a = std::move(*pick_a);
  auto b = args.optional_value("b");
  if (!b) return std::unexpected(std::move(b.error()));
  // The outer layer was the error check; this one asks whether "b" was given at all. Without it,
  // out.b stays empty and measure_picks gets a single pick.
  if (*b) {
    auto pick_b = entity_ref(args, "b", **b);
    if (!pick_b) return std::unexpected(std::move(pick_b.error()));
    out.b = std::move(*pick_b);
  }
  return out;
}

std::expected<MassPropertiesArgs, std::string> read_mass_properties_args(const Args& args) {
  MassPropertiesArgs out;
  if (auto e = read_into(args.text("modelId"), out.model_id)) return std::unexpected(std::move(*e));
  if (auto e = read_into(args.optional_text("bodyId"), out.body_id)) return std::unexpected(std::move(*e));
  return out;
}

std::expected<CurvatureFieldArgs, std::string> read_curvature_field_args(const Args& args) {
  CurvatureFieldArgs out;
  if (auto e = read_into(args.text("modelId"), out.model_id)) return std::unexpected(std::move(*e));
  if (auto e = read_into(args.text("bodyId"), out.body_id)) return std::unexpected(std::move(*e));
  if (auto e = read_into(args.text("kind"), out.kind)) return std::unexpected(std::move(*e));
  return out;
}

std::expected<CurvatureCombsArgs, std::string> read_curvature_combs_args(const Args& args) {
  CurvatureCombsArgs out;
  if (auto e = read_into(args.text("modelId"), out.model_id)) return std::unexpected(std::move(*e));
  auto ids = args.array("edgeIds");
  if (!ids) return std::unexpected(std::move(ids.error()));
  for (const json::JsonValue& v : *ids) {
    // One bad element refuses the whole list, and the error names "edgeIds" without the element's
    // position.
    auto id = json::read_u32(v);
    if (!id) return std::unexpected(args.invalid("edgeIds", json::to_string(id.error())));
    out.edge_ids.push_back(static_cast<std::uint32_t>(*id));
  }
  auto samples = args.optional_value("samples");
  if (!samples) return std::unexpected(std::move(samples.error()));
  if (*samples) {
    // Any unsigned count is accepted here. The range is applied later by comb_samples, so 0 or
    // 5000 is adjusted instead of refused.
    auto n = json::read_unsigned(**samples, "u64");
    if (!n) return std::unexpected(args.invalid("samples", json::to_string(n.error())));
    out.samples = *n;
  }
  if (auto e = read_into(args.optional_text("bodyId"), out.body_id)) return std::unexpected(std::move(*e));
  return out;
}

std::expected<AnalyzeSurfacesArgs, std::string> read_analyze_surfaces_args(const Args& args) {
  AnalyzeSurfacesArgs out;
  if (auto e = read_into(args.text("modelId"), out.model_id)) return std::unexpected(std::move(*e));
  auto options = args.optional_value("options");
  if (!options) return std::unexpected(std::move(options.error()));
  if (*options) {
    auto read = sa::read_analyze_options(**options);
    if (!read) return std::unexpected(args.invalid("options", read.error().message));
    out.options = std::move(*read);
  }
  return out;
}

// The position of a word in kCurvatureKindWords is cast straight to the enum, so the table and
// CurvatureKind must keep the same order. The extra spelling "max_abs" isn't looked up in the
// table and is handled first.
std::expected<sa::CurvatureKind, CommandError> curvature_kind_from_text(std::string_view text) {
  if (text == "max_abs") return sa::CurvatureKind::MaxAbs;
  for (std::size_t i = 0; i < sa::kCurvatureKindWords.size(); ++i) {
    if (sa::kCurvatureKindWords[i] == text) return static_cast<sa::CurvatureKind>(i);
  }
  return std::unexpected(document::bad_request(
      fmt::format("unknown curvature kind '{}' (use gaussian, mean, max, min or maxAbs)", text)));
}

// No count gives 64, while a given count is clamped: 0 becomes 2, 100 stays 100 and 5000 becomes
// 2000.
std::uint64_t comb_samples(const std::optional<std::uint64_t>& requested) noexcept {
  if (!requested) return kDefaultCombSamples;
  return std::clamp(*requested, kMinCombSamples, kMaxCombSamples);
}

// For a corner with normal n and an edge vector d from its neighbour, 2 (d . n) / |d|^2 is the
// curvature of the circle through both points that is perpendicular to n. On a unit sphere, take
// the vertex (0,0,1) with normal (0,0,1) and the neighbour (1,0,0): d is (-1,0,1), d . n is 1 and
// |d|^2 is 2, so k is 1, as expected for radius 1. The sign is positive where the neighbour lies
// below the tangent plane.
std::vector<sa::PrincipalCurvatures> mesh_curvature_estimate(const api::MeshBuffers& mesh) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const std::size_t n = mesh.vertex_count();
  // The reversed infinities let the first usable k replace both extremes. A vertex that gets none
  // keeps an infinite kmin, which the last loop uses to recognise it.
  std::vector<double> kmin(n, inf);
  std::vector<double> kmax(n, -inf);
  const auto position = [&](std::size_t v) {
    return core::Vector3{mesh.positions[3 * v], mesh.positions[3 * v + 1], mesh.positions[3 * v + 2]};
  };
  // Testing t + 2 instead of t ignores an incomplete triangle at the end: with 7 indices, only
  // those at 0 to 5 are read.
  for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
    const std::uint32_t corner[3] = {mesh.indices[t], mesh.indices[t + 1], mesh.indices[t + 2]};
    for (int a = 0; a < 3; ++a) {
      for (int b = 0; b < 3; ++b) {
        // Both orders of a pair are needed, because k belongs to corner i and uses the normal of
        // i. That makes six evaluations per triangle.
        if (a == b) continue;
        const std::size_t i = corner[a];
        const std::size_t j = corner[b];
        // Guards against indices beyond the vertices and against a normal array that is missing or
        // too short. Such a pair is skipped and the rest of the triangle still counts.
        if (i >= n || j >= n || 3 * i + 2 >= mesh.normals.size()) continue;
        const core::Vector3 d = position(i) - position(j);
        const double d2 = core::dot(d, d);
        // Two corners at the same position have no direction between them, and the division below
        // would be by zero.
        if (d2 == 0.0) continue;
        const core::Vector3 normal{mesh.normals[3 * i], mesh.normals[3 * i + 1], mesh.normals[3 * i + 2]};
        // The formula expects a unit normal, whose squared length is 1. A squared length under 0.5
        // marks an absent or degenerate normal, such as (0,0,0), which would otherwise pass as a
        // flat surface with k = 0.
        if (core::dot(normal, normal) < 0.5) continue;
        const double k = 2.0 * core::dot(d, normal) / d2;
        // NaN coordinates or normals end up here and must not touch the extremes.
        if (std::isnan(k)) continue;
        kmin[i] = std::min(kmin[i], k);
        kmax[i] = std::max(kmax[i], k);
      }
    }
  }
  std::vector<sa::PrincipalCurvatures> pairs(n);
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t v = 0; v < n; ++v) {
    // The larger curvature comes first in the pair. With one usable neighbour both values are
    // equal, since the same k set both extremes.
    pairs[v] = std::isfinite(kmin[v]) ? sa::PrincipalCurvatures{kmax[v], kmin[v]} : sa::PrincipalCurvatures{nan, nan};
  }
  return pairs;
}

// JSON has no NaN or infinity, so a vertex without a usable value is written as null. This keeps
// one entry per value, in order, so that positions in the reply still match those in field.values.
std::string curvature_field_text(const sa::CurvatureField& field) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object();
  w.member("bodyId", field.body_id);
  w.member("kind", sa::curvature_kind_word(field.kind));
  w.key("values").begin_array();
  for (const float v : field.values) {
    // Single precision, written shortest for a float.
    if (std::isfinite(v)) {
      w.raw(core::format_debug_f32(v));
    } else {
      w.null();
    }
  }
  w.end_array();
  w.member("min", field.min);
  w.member("max", field.max);
  w.member("p5", field.p5);
  w.member("p95", field.p95);
  w.member("exact", field.exact);
  w.end_object();
  return out;
}

// Points and directions become arrays of three numbers, and curvature a flat array. An empty list
// of combs gives "[]".
std::string curvature_combs_text(const std::vector<sa::CurvatureComb>& combs) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_array();
  for (const sa::CurvatureComb& comb : combs) {
    w.begin_object();
    w.member("bodyId", comb.body_id);
    w.key("edgeId").unsigned_integer(comb.edge_id);
    w.key("points").begin_array();
    for (const core::Point3& p : comb.points) write_point(w, p);
    w.end_array();
    w.key("dirs").begin_array();
    for (const core::Vector3& d : comb.dirs) write_vector(w, d);
    w.end_array();
    w.key("curvature").begin_array();
    for (const double k : comb.curvature) w.float_number(k);
    w.end_array();
    w.end_object();
  }
  w.end_array();
  return out;
}

void measure_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto args = read_request_args<MeasureArgs>(request, read_measure_args);
  if (!args) return;
  std::shared_ptr<LumovessaState> state = app->state;
  // The pointer to the state is copied out of app so that the job doesn't depend on app itself.
  // The arguments are moved in, because this function returns before the job has finished with
  // them.
  answer_job(app, request, [state, args = std::move(*args)]() -> std::expected<std::string, CommandError> {
    auto result = document::measure_picks(*state, args.model_id, args.a, args.b);
    if (!result) return std::unexpected(std::move(result.error()));
    return measure::measure_result_text(*result);
  });
}

void mass_properties_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto args = read_request_args<MassPropertiesArgs>(request, read_mass_properties_args);
  if (!args) return;
  std::shared_ptr<LumovessaState> state = app->state;
  answer_job(app, request, [state, args = std::move(*args)]() -> std::expected<std::string, CommandError> {
    // An absent body id is passed on as an empty optional; choosing what to weigh is then up to
    // body_mass_properties.
    auto result = document::body_mass_properties(*state, args.model_id, args.body_id);
    if (!result) return std::unexpected(std::move(result.error()));
    return measure::mass_properties_text(*result);
  });
}

// Resolves one body, then takes its curvatures from the modeler if possible and from the mesh
// otherwise. Both ways end in curvature_field_values, so the reply has the same shape; the last
// argument tells them apart, true for the modeler and false for the estimate.
void curvature_field_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto args = read_request_args<CurvatureFieldArgs>(request, read_curvature_field_args);
  if (!args) return;
  std::shared_ptr<LumovessaState> state = app->state;
  answer_job(app, request, [state, args = std::move(*args)]() -> std::expected<std::string, CommandError> {
    // Checked before the model is looked up, so an unknown word is reported even when the model id
    // is wrong too.
    auto kind = curvature_kind_from_text(args.kind);
    if (!kind) return std::unexpected(std::move(kind.error()));
    auto resolved = sa::analysis_bodies(*state, args.model_id, std::vector<std::string>{args.body_id});
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    // The filter held a single id, so an empty result means that this body wasn't found. The check
    // also makes front() below valid.
    if (resolved->bodies.empty()) {
      return std::unexpected(document::not_found(
          fmt::format("no body '{}' in model '{}'", args.body_id, args.model_id)));
    }
    const sa::AnalysisBody& body = resolved->bodies.front();
    if (body.body) {
      const interface::Kernel& kernel = *state->kernel;
      // A body with an exact form but a kernel without a modeler is an error, not a reason to
      // estimate. Only a failed curvature call falls through to the mesh.
      if (!kernel.offers_modeler()) return std::unexpected(document::no_modeler_error(kernel));
      // A kernel failure is not the command's: the mesh estimate stands in.
      if (auto pairs = kernel.modeler().surface_curvature(*body.body, body.mesh)) {
        return curvature_field_text(sa::curvature_field_values(body.body_id, body.mesh, *pairs, *kind, true));
      }
    }
    const auto pairs = mesh_curvature_estimate(body.mesh);
    return curvature_field_text(sa::curvature_field_values(body.body_id, body.mesh, pairs, *kind, false));
  });
}

// Works on one body, asks the modeler for the combs and samples the display mesh as a second
// choice. Both results go through curvature_combs_text.
void curvature_combs_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto args = read_request_args<CurvatureCombsArgs>(request, read_curvature_combs_args);
  if (!args) return;
  std::shared_ptr<LumovessaState> state = app->state;
  answer_job(app, request, [state, args = std::move(*args)]() -> std::expected<std::string, CommandError> {
    // The count is used only by the modeler call; the mesh fallback takes no count, so its combs
    // can't follow the requested number.
    const std::uint64_t samples = comb_samples(args.samples);
    std::optional<std::vector<std::string>> filter;
    // Without a body id the filter stays empty and the model isn't narrowed. Only the first
    // resolved body is then used, so edge ids are looked up on that body alone.
    if (args.body_id) filter = std::vector<std::string>{*args.body_id};
    auto resolved = sa::analysis_bodies(*state, args.model_id, filter);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    if (resolved->bodies.empty()) return std::unexpected(document::bad_request("the model has no bodies"));
    const sa::AnalysisBody& body = resolved->bodies.front();
    if (body.body) {
      const interface::Kernel& kernel = *state->kernel;
      if (!kernel.offers_modeler()) return std::unexpected(document::no_modeler_error(kernel));
      auto combs = kernel.modeler().edge_curvature_combs(*body.body, args.edge_ids, samples);
      if (combs) return curvature_combs_text(sa::tag_kernel_combs(body.body_id, *combs));
      // NotFound must be returned as an error, because falling back would hide that the request
      // named something the kernel doesn't have.
      if (combs.error().kind == api::KernelErrorKind::NotFound) {
        return std::unexpected(document::command_error_from_kernel(std::move(combs.error())));
      }
      // Any other kernel failure: the display polylines stand in.
    }
    // Reached by bodies without an exact form and after a tolerated kernel failure. An error here
    // is final, as there is no further fallback.
    auto sampled = sa::curvature_comb_samples(body.body_id, body.mesh, args.edge_ids);
    if (!sampled) return std::unexpected(std::move(sampled.error()));
    return curvature_combs_text(*sampled);
  });
}

void analyze_surfaces_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto args = read_request_args<AnalyzeSurfacesArgs>(request, read_analyze_surfaces_args);
  if (!args) return;
  std::shared_ptr<LumovessaState> state = app->state;
  answer_job(app, request, [state, args = std::move(*args)]() -> std::expected<std::string, CommandError> {
    // The options were already validated while the arguments were read, so errors from here on
    // concern the model or the analysis.
    auto report = sa::analyze_surface_continuity(*state, args.model_id, args.options);
    if (!report) return std::unexpected(std::move(report.error()));
    return sa::report_text(*report);
  });
}

}  // namespace lv::desktop_plugin
