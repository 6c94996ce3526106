#include "kernel/adapter/validity.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "kernel/adapter/face_sampling.hpp"
#include "kernel/adapter/prepare_shell.hpp"
#include "kernel/api/crash_guard.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/core/steady_measure.hpp"
#include "kernel/geometry/presearch_cache.hpp"
#include "kernel/pool/worker_pool.hpp"
#include "kernel/meshing/exact_integrals.hpp"
#include "kernel/mesh/mesh_volume.hpp"
#include "kernel/io/step_export_curve.hpp"
#include "kernel/meshing/face_mesh_memo.hpp"
#include "kernel/meshing/piece_summary.hpp"
#include "kernel/meshing/solid_box.hpp"
#include "kernel/meshing/tessellate.hpp"
#include "kernel/topology/body.hpp"

namespace lv::adapter {
namespace {

// Chord tolerance of the volume step, as a fraction of the size, with its
// floor; the same for the outward orientation.
constexpr double kVolumeToleranceFactor = 0.005;
constexpr double kOrientToleranceFactor = 0.01;
constexpr double kMinVolumeTolerance = 0.001;
// The wire check's tolerance H as a fraction of the size, its floor as a
// fraction of a millimetre or of a smaller model's size (io::step_fit_floor),
// and the factor of the vertex tolerance's floor. A floor of 1e-5 itself is
// 1.3e-3 of a model 0.0077 across: two edges of a cone union's face that
// pass a thousandth of its size apart (770 H in its copy 7.7 across) were
// read as a boundary crossing itself, and the model was kept as a mesh.
constexpr double kWireToleranceFactor = 1e-6;
constexpr double kMinWireTolerance = 1e-5;
constexpr double kVertexToleranceFloorFactor = 3.0;
// Indices a mesh-only body needs to hold a triangle.
constexpr std::size_t kMinMeshIndices = 3;
// A body's exact volume of at least this fraction of the cube of its size
// vouches that its solid's own measure is positive too (check_new_body_validity).
constexpr double kVouchedVolumeFraction = 1e-6;

// Chord tolerance of the meshes a new body's volume sign is read from, as a
// fraction of its size, and how many times the chord error those meshes
// can account for their volume must stand clear of the vouched fraction to
// settle the sign.
constexpr double kSignChordFactor = 0.01;
constexpr double kSignChordMargin = 2.0;

// Whether a face's exact integrals are costly to take: a free-form surface,
// whose chart is inverted by a search at every integration point of its
// boundary, or an edge on an intersection curve, whose every integration
// point is located on both surfaces. Its mesh is the cheaper measure of its
// share of the volume.
bool costly_to_integrate(const topology::Face& face) {
  const bool free_form = face.surface_cell.with([](const geometry::Surface& surface) {
    return std::holds_alternative<geometry::BsplineSurface<core::Point3>>(surface) ||
           std::holds_alternative<geometry::NurbsSurface>(surface) ||
           std::holds_alternative<geometry::Box<geometry::TsplineSurface>>(surface);
  });
  if (free_form) return true;
  for (const topology::Wire& wire : face.boundaries) {
    for (const topology::Edge& edge : wire.edges) {
      const bool on_intersection = edge.curve_cell.with([](const geometry::Curve& curve) {
        return std::holds_alternative<geometry::IntersectionCurve>(curve);
      });
      if (on_intersection) return true;
    }
  }
  return false;
}

// What the costly faces' meshes add to a new body's volume about the
// reference, and the chord error that sum can hold: the meshes lie within
// the tolerance c of their faces, so they enclose with the faces at most c
// times their area; where a mesh meets a face measured exactly, the strip
// between its boundary polyline and the edge (at most c wide) is left
// open, and its flux about the reference, at most a third of its area
// times the distance (at most the size s), adds to the error. Meshes that
// meet share their edges' polylines and leave nothing open. The meshes
// are the display mesh's where one is asked for (`display`, the tolerance
// requested: the model import meshes a shell's faces as its display mesh
// does while it tests that they mesh, and they are found again in the face
// mesh memo), else the costly faces' measuring meshes at `sampled`. None
// when a face gives no mesh or its wires do not follow the face's.
struct MeshedShare {
  double volume = 0.0;
  double error = 0.0;
};
std::optional<MeshedShare> meshed_share(std::span<const topology::Face> shell, std::span<const std::size_t> costly,
                                        const std::set<const void*>& exact_edges, const core::Point3& reference,
                                        double sampled, std::optional<double> display, double s) {
  std::vector<topology::Face> faces;
  faces.reserve(costly.size());
  for (const std::size_t f : costly) faces.push_back(shell[f]);
  double c = sampled;
  std::vector<meshing::MeshedFace> meshed;
  if (display) {
    c = display_sample_tolerance(shell, *display);
    meshing::MeshedShell all = display_sample(shell, *display);
    if (all.faces.size() != shell.size()) return std::nullopt;
    for (const std::size_t f : costly) meshed.push_back(std::move(all.faces[f]));
  } else {
    meshed = meshing::sample_face_positions(faces, c, topology::model_tolerance(shell)).faces;
  }
  if (meshed.size() != faces.size() || !(c > 0.0)) return std::nullopt;
  MeshedShare out;
  double area = 0.0;
  double open_length = 0.0;
  for (std::size_t k = 0; k < faces.size(); ++k) {
    const meshing::MeshedFace& face = meshed[k];
    if (!face.mesh) return std::nullopt;
    const auto m = face.mesh->read(
        [&](const std::optional<mesh::IndexedMesh>& mesh) -> std::optional<mesh::MeshMassProperties> {
          if (!mesh || mesh->has_no_faces()) return std::nullopt;
          return mesh::face_mesh_integrals(*mesh, face.orientation, reference);
        });
    if (!m) return std::nullopt;
    out.volume += m->volume;
    area += m->area;
    const std::vector<topology::Wire>& wires = faces[k].boundaries;
    if (face.wires.size() != wires.size()) return std::nullopt;
    for (std::size_t w = 0; w < wires.size(); ++w) {
      if (face.wires[w].size() != wires[w].edges.size()) return std::nullopt;
      for (std::size_t e = 0; e < wires[w].edges.size(); ++e) {
        if (!exact_edges.contains(wires[w].edges[e].identity())) continue;
        const auto& polyline = face.wires[w][e].polyline;
        if (!polyline) return std::nullopt;
        const std::vector<core::Point3> points = polyline->copy_points();
        for (std::size_t p = 1; p < points.size(); ++p) open_length += core::distance(points[p - 1], points[p]);
      }
    }
  }
  out.error = c * area + s * c * open_length / 3.0;
  return out;
}

// Whether a new body's volume is settled positive without its costly exact
// integrals, which its mass properties then take when first asked for: the
// other faces' exact integrals (about the point its mass properties take
// them about, remembered under the same digests, so that they are not taken
// again there) and the costly faces' measuring meshes, their sum above the
// vouched fraction of the size's cube by more than the meshes' chord error
// (meshed_share) with a margin. Nothing is settled for a solid with no
// costly face (its exact integrals are the cheaper measure, and are kept),
// nor for one of next to no volume, one turned inside out, or one with a
// face neither path measures: those are measured exactly, as the solid's
// own measure measures them.
bool volume_settled_positive(const topology::Solid& solid, const topology::SolidMemo& memo, double s,
                             std::optional<double> display) {
  const bool any_costly = std::any_of(solid.boundaries.begin(), solid.boundaries.end(), [](const topology::Shell& shell) {
    return std::any_of(shell.faces.begin(), shell.faces.end(), costly_to_integrate);
  });
  if (!any_costly) return false;
  const auto box = meshing::solid_bounding_box(solid, &memo);
  if (!box) return false;
  const core::Point3 reference = core::steady_middle(box->min, box->max);
  const auto digests = meshing::solid_face_digests(solid, &memo);
  const double c = kSignChordFactor * s;
  double volume = 0.0;
  double error = 0.0;
  std::size_t first = 0;
  for (const topology::Shell& shell : solid.boundaries) {
    const std::span<const topology::Face> faces = shell.faces;
    std::vector<std::size_t> costly;
    std::vector<std::size_t> cheap;
    for (std::size_t f = 0; f < faces.size(); ++f) (costly_to_integrate(faces[f]) ? costly : cheap).push_back(f);
    // Membership only: the sums do not depend on the set's order.
    std::set<const void*> exact_edges;
    for (const std::size_t f : cheap) {
      for (const topology::Wire& wire : faces[f].boundaries) {
        for (const topology::Edge& edge : wire.edges) exact_edges.insert(edge.identity());
      }
    }
    const auto exact = pool::parallel_map_index(cheap.size(), [&](std::size_t k) {
      cancel::check_cancelled();
      const topology::Face& face = faces[cheap[k]];
      return meshing::remembered_face_integrals(face, meshing::face_digest(digests.get(), first + cheap[k], face),
                                                reference);
    });
    for (const auto& integrals : exact) {
      if (!integrals) return false;
      volume += integrals->volume;
    }
    if (!costly.empty()) {
      const auto share = meshed_share(faces, costly, exact_edges, reference, c, display, s);
      if (!share) return false;
      volume += share->volume;
      error += share->error;
    }
    first += faces.size();
  }
  return std::isfinite(volume) && std::isfinite(error) &&
         volume - kSignChordMargin * error >= kVouchedVolumeFraction * s * s * s;
}

// volume_settled_positive, where a fault of the meshes settles nothing: the
// exact measure then judges the body, as it did before.
bool volume_settled_by_meshes(const topology::Solid& solid, const topology::SolidMemo& memo, double s,
                              std::optional<double> display) {
  try {
    return volume_settled_positive(solid, memo, s, display);
  } catch (const std::exception&) {
    // Deliberately quiet (cancellation, not an exception, goes on up).
    return false;
  }
}

ValidityReport problem_report(std::string problem) {
  ValidityReport report;
  report.problem = std::move(problem);
  return report;
}

// How a body's volume is judged: from its memo's exact integrals, or (as a
// newly made body's) from them only where they vouch for the sign the
// solid's own measure gives.
enum class VolumeJudge { Memo, AsSolid };

// The report of a solid that passed the checks before the face wires: their
// warnings and crossings, and the verdict valid.
ValidityReport with_wire_findings(ValidityReport report, const topology::Solid& solid, const topology::SolidMemo* memo,
                                  double s) {
  const double h = std::max(kWireToleranceFactor * s, kMinWireTolerance * io::step_fit_floor(s));
  const double i = std::max(std::sqrt(s * h), kVertexToleranceFloorFactor * h);
  std::vector<WireIssue> issues;
  // A body's faces are keyed by the digests its memo keeps.
  const auto digests = meshing::solid_face_digests(solid, memo);
  // The faces sharing an edge share its polyline.
  EdgePolylines polylines;
  std::uint64_t face_index = 0;
  for (const topology::Shell& shell : solid.boundaries) {
    for (const topology::Face& face : shell.faces) {
      cancel::check_cancelled();
      check_face_wires(face_index, face, meshing::face_digest(digests.get(), face_index, face), issues, h, i,
                       polylines);
      ++face_index;
    }
  }
  report.warnings = validity_warnings(issues);
  report.crossings = static_cast<std::uint64_t>(
      std::count_if(issues.begin(), issues.end(), [](const WireIssue& w) { return !w.sliver_distance && !w.gap; }));
  report.valid = true;
  return report;
}

ValidityReport check_shells(const topology::Solid& solid, const topology::SolidMemo* memo,
                            VolumeJudge judge = VolumeJudge::Memo, std::optional<double> display = std::nullopt) {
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
  // Only the sign is judged here: a new body whose costly faces' meshes
  // settle it is passed without its exact volume, which its mass properties
  // take when asked for; the memo keeps that it was settled, so that a later
  // check of the body (a regeneration checks it while it asks for its mass
  // properties) takes the same verdict and the integrals are taken once, by
  // the mass properties alone.
  if (memo != nullptr) {
    constexpr auto kSettled = topology::SolidMemo::Slot::SettledVolume;
    const bool settled = memo->find<bool>(kSettled) != nullptr ||
                         (judge == VolumeJudge::AsSolid && volume_settled_by_meshes(solid, *memo, s, display));
    if (settled) {
      (void)memo->get<bool>(kSettled, [] { return true; });
      return with_wire_findings(std::move(report), solid, memo, s);
    }
  }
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
  return with_wire_findings(std::move(report), solid, memo, s);
}

ValidityReport check_guarded(const topology::Solid& solid, const topology::SolidMemo* memo,
                             VolumeJudge judge = VolumeJudge::Memo, std::optional<double> display = std::nullopt) {
  // Searches that start without parameters on one surface (the first points
  // of its faces' boundaries and intersection edges) share its presearch
  // grid; the answers are those of uncached searches.
  const geometry::PresearchCacheScope presearch_cache;
  auto guarded = api::run_guarded(kValidityCheckLabel, [&] { return check_shells(solid, memo, judge, display); });
  if (!guarded) return problem_report(guarded.error().message);
  return std::move(*guarded);
}

ValidityReport check_body(const api::BodyHandle& body, VolumeJudge judge, std::optional<double> display = std::nullopt) {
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
  return check_guarded(**solid, topology::solid_memo_of(body), judge, display);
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

ValidityReport check_new_body_validity(const api::BodyHandle& body, std::optional<double> display_tolerance) {
  return check_body(body, VolumeJudge::AsSolid, display_tolerance);
}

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
