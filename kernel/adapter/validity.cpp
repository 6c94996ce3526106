#include "kernel/adapter/validity.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "kernel/adapter/face_sampling.hpp"
#include "kernel/api/crash_guard.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/geometry/presearch_cache.hpp"
#include "kernel/meshing/exact_integrals.hpp"
#include "kernel/meshing/face_mesh_memo.hpp"
#include "kernel/meshing/piece_summary.hpp"
#include "kernel/meshing/solid_box.hpp"
#include "kernel/topology/body.hpp"

namespace lv::adapter {
namespace {

// Chord tolerance of the volume step, as a fraction of the size, with its
// floor; the same for the outward orientation.
constexpr double kVolumeToleranceFactor = 0.005;
constexpr double kOrientToleranceFactor = 0.01;
constexpr double kMinVolumeTolerance = 0.001;
// The wire check's tolerance H as a fraction of the size, its floor, and the
// factor of the vertex tolerance's floor.
constexpr double kWireToleranceFactor = 1e-6;
constexpr double kMinWireTolerance = 1e-5;
constexpr double kVertexToleranceFloorFactor = 3.0;
// Indices a mesh-only body needs to hold a triangle.
constexpr std::size_t kMinMeshIndices = 3;
// A body's exact volume of at least this fraction of the cube of its size
// vouches that its solid's own measure is positive too (check_new_body_validity).
constexpr double kVouchedVolumeFraction = 1e-6;

ValidityReport problem_report(std::string problem) {
  ValidityReport report;
  report.problem = std::move(problem);
  return report;
}

// How a body's volume is judged: from its memo's exact integrals, or (as a
// newly made body's) from them only where they vouch for the sign the
// solid's own measure gives.
enum class VolumeJudge { Memo, AsSolid };

ValidityReport check_shells(const topology::Solid& solid, const topology::SolidMemo* memo,
                            VolumeJudge judge = VolumeJudge::Memo) {
  ValidityReport report;
  report.shells = solid.boundaries.size();
  for (const topology::Shell& shell : solid.boundaries) {
    report.faces += shell.faces.size();
    // Membership only: the count does not depend on the order.
    std::set<const void*> edges;
    for (const topology::Face& face : shell.faces) {
      for (const topology::Wire& wire : face.boundaries) {
        for (const topology::Edge& edge : wire.edges) edges.insert(edge.identity());
      }
    }
    report.edges += edges.size();
  }
  if (solid.boundaries.empty()) {
    report.problem = "solid is empty";
    return report;
  }
  for (std::size_t i = 0; i < solid.boundaries.size(); ++i) {
    const topology::ShellCondition condition = topology::shell_condition(solid.boundaries[i].faces);
    if (condition != topology::ShellCondition::Closed) {
      report.problem = fmt::format("shell {} is not closed ({})", i, shell_condition_name(condition));
      return report;
    }
  }
  // A body's box and exact integrals are the ones its mass properties read
  // (kept in its memo); a solid held by the caller measures its own.
  const double s = memo != nullptr ? box_size(meshing::solid_bounding_box(solid, memo)) : shells_size(solid.boundaries);
  const double t = std::max(kVolumeToleranceFactor * s, kMinVolumeTolerance);
  double volume = 0.0;
  if (memo == nullptr) {
    volume = meshing::shells_volume(solid.boundaries, t);
  } else if (judge == VolumeJudge::Memo) {
    volume = meshing::body_solid_volume(solid, memo, t);
  } else {
    // The memo's integrals are taken about the middle of the body's box, the
    // solid's own about the middle of its vertices' box: the same integrals
    // of the same faces, apart in rounding and in the quadrature's error on
    // the shells' closed normal sums times the distance between the two
    // points, far below the fraction vouched for. So a volume of the memo at
    // least that fraction passes the solid as its own measure would; any
    // other (a solid of next to no volume, one turned inside out, faces left
    // to meshes, whose error is that of the chord) is judged, and reported,
    // by the solid's own measure.
    const auto known = meshing::body_exact_integrals(solid, memo);
    const bool vouched = known && known->integrals.unserved.empty() &&
                         known->integrals.sums.volume >= kVouchedVolumeFraction * s * s * s;
    volume = vouched ? known->integrals.sums.volume : meshing::shells_volume(solid.boundaries, t);
  }
  if (!(volume > 0.0)) {
    report.problem = fmt::format("solid volume is not positive ({})", core::format_fixed(volume, 4));
    return report;
  }
  const double h = std::max(kWireToleranceFactor * s, kMinWireTolerance);
  const double i = std::max(std::sqrt(s * h), kVertexToleranceFloorFactor * h);
  std::vector<WireIssue> issues;
  // A body's faces are keyed by the digests its memo keeps.
  const auto digests = meshing::solid_face_digests(solid, memo);
  std::uint64_t face_index = 0;
  for (const topology::Shell& shell : solid.boundaries) {
    for (const topology::Face& face : shell.faces) {
      cancel::check_cancelled();
      check_face_wires(face_index, face, meshing::face_digest(digests.get(), face_index, face), issues, h, i);
      ++face_index;
    }
  }
  report.warnings = validity_warnings(issues);
  report.crossings = static_cast<std::uint64_t>(
      std::count_if(issues.begin(), issues.end(), [](const WireIssue& w) { return !w.sliver_distance && !w.gap; }));
  report.valid = true;
  return report;
}

ValidityReport check_guarded(const topology::Solid& solid, const topology::SolidMemo* memo,
                             VolumeJudge judge = VolumeJudge::Memo) {
  // Searches that start without parameters on one surface (the first points
  // of its faces' boundaries and intersection edges) share its presearch
  // grid; the answers are those of uncached searches.
  const geometry::PresearchCacheScope presearch_cache;
  auto guarded = api::run_guarded(kValidityCheckLabel, [&] { return check_shells(solid, memo, judge); });
  if (!guarded) return problem_report(guarded.error().message);
  return std::move(*guarded);
}

ValidityReport check_body(const api::BodyHandle& body, VolumeJudge judge) {
  if (const auto* mesh_only = body.as<api::MeshOnlyBody>()) {
    ValidityReport report;
    report.shells = 1;
    report.faces = mesh_only->mesh.face_ranges.size();
    report.edges = mesh_only->mesh.edge_ranges.size();
    report.valid = mesh_only->mesh.indices.size() >= kMinMeshIndices;
    if (!report.valid) report.problem = "mesh-only body without triangles";
    return report;
  }
  const auto solid = topology::solid_of(body);
  if (!solid) return problem_report("not a solid");
  return check_guarded(**solid, topology::solid_memo_of(body), judge);
}

}  // namespace

std::string_view shell_condition_name(topology::ShellCondition condition) {
  switch (condition) {
    case topology::ShellCondition::Irregular:
      return "Irregular";
    case topology::ShellCondition::Regular:
      return "Regular";
    case topology::ShellCondition::Oriented:
      return "Oriented";
    case topology::ShellCondition::Closed:
      return "Closed";
  }
  return "Irregular";
}

std::optional<std::string> validity_warnings(std::span<const WireIssue> issues) {
  std::vector<const WireIssue*> crossings, slivers;
  for (const WireIssue& issue : issues) {
    if (issue.sliver_distance) {
      slivers.push_back(&issue);
    } else if (!issue.gap) {
      crossings.push_back(&issue);
    }
  }
  std::vector<std::string> parts;
  if (!crossings.empty()) {
    const bool one = crossings.size() == 1;
    parts.push_back(fmt::format("{} face boundar{} cross{} itself; first: {}", crossings.size(), one ? "y" : "ies",
                                one ? "es" : "", to_string(*crossings.front())));
  }
  if (!slivers.empty()) {
    parts.push_back(fmt::format("{} face{} narrower than tolerance (sliver); first: {}", slivers.size(),
                                slivers.size() == 1 ? "" : "s", to_string(*slivers.front())));
  }
  if (parts.empty()) return std::nullopt;
  return fmt::format("{}", fmt::join(parts, "; "));
}

ValidityReport check_solid_validity(const topology::Solid& solid) { return check_guarded(solid, nullptr); }

ValidityReport check_validity(const api::BodyHandle& body) { return check_body(body, VolumeJudge::Memo); }

ValidityReport check_new_body_validity(const api::BodyHandle& body) { return check_body(body, VolumeJudge::AsSolid); }

topology::Solid orient_outward(topology::Solid solid) {
  const double s = shells_size(solid.boundaries);
  const double t = std::max(kOrientToleranceFactor * s, kMinVolumeTolerance);
  if (meshing::shells_volume(solid.boundaries, t) < 0.0) {
    for (topology::Shell& shell : solid.boundaries) {
      for (topology::Face& face : shell.faces) face.orientation = !face.orientation;
    }
  }
  return solid;
}

}  // namespace lv::adapter
