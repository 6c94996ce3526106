#pragma once
// Checks of a STEP file as a reader sees it that takes every face, loop and
// edge as written and builds each face's boundary in its surface's
// parameters from the 3D edges (the files this kernel writes carry no
// parameter-space curves). Faults are reported as texts; an empty list
// passes. The file is read by this kernel's parser and geometry
// conversion, nothing healed.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "kernel/adapter/step_solids.hpp"
#include "kernel/geometry/curve_division.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/kind_names.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/healing/loop_polylines.hpp"
#include "kernel/healing/split_closed_faces.hpp"
#include "kernel/io/step_import_report.hpp"
#include "kernel/io/step_kernel_geometry.hpp"
#include "kernel/io/step_load.hpp"
#include "kernel/io/step_model.hpp"

namespace lv::adapter::testing {

// The number of instances of an entity kind ("MANIFOLD_SOLID_BREP").
inline std::size_t count_entities(std::string_view text, std::string_view kind) {
  const std::string needle = fmt::format(" = {}(", kind);
  std::size_t n = 0;
  for (std::size_t p = text.find(needle); p != std::string_view::npos; p = text.find(needle, p + 1)) ++n;
  return n;
}

// Every closed shell of the file with kernel geometry, as written.
inline std::vector<topology::CompressedShell> written_shells(std::string_view text, std::vector<std::string>& faults) {
  std::vector<topology::CompressedShell> out;
  auto model = io::load_step(text);
  if (!model) {
    faults.push_back("the file does not load");
    return out;
  }
  for (const auto& entry : model->closed_shell) {
    auto converted = io::step_import_report(entry.value.cfs_faces, *model);
    if (!converted) {
      faults.push_back(fmt::format("shell #{}: {}", entry.id, converted.error()));
      continue;
    }
    const io::StepCompressedShell& raw = converted->shell;
    topology::CompressedShell shell;
    shell.vertices = raw.vertices;
    for (const auto& e : raw.edges) {
      auto curve = io::step_curve_to_curve(e.curve);
      if (!curve) {
        faults.push_back(fmt::format("shell #{}: an edge curve has no kernel form", entry.id));
        return out;
      }
      shell.edges.push_back({e.vertices, std::move(*curve)});
    }
    for (const auto& f : raw.faces) {
      auto surface = io::step_surface_to_surface(f.surface);
      if (!surface) {
        faults.push_back(fmt::format("shell #{}: a face surface has no kernel form", entry.id));
        return out;
      }
      // A surface of revolution is read in the kernel's order, its
      // parameters exchanged from the file's: its face's sense and loops
      // turn with it, as the import turns them.
      if (io::step_surface_exchanged(f.surface)) {
        auto loops = f.boundaries;
        for (auto& loop : loops) {
          std::reverse(loop.begin(), loop.end());
          for (auto& use : loop) use.orientation = !use.orientation;
        }
        shell.faces.push_back({std::move(loops), !f.orientation, std::move(*surface)});
        continue;
      }
      shell.faces.push_back({f.boundaries, f.orientation, std::move(*surface)});
    }
    out.push_back(std::move(shell));
  }
  return out;
}

// Edges that run from their end vertex to their start vertex, or miss
// either by more than 1e-6 of the shell's size.
inline std::vector<std::string> edges_off_their_vertices(std::string_view text) {
  std::vector<std::string> faults;
  for (const auto& shell : written_shells(text, faults)) {
    const double tol = 1e-6 * points_size(shell.vertices);
    for (std::size_t i = 0; i < shell.edges.size(); ++i) {
      const auto& e = shell.edges[i];
      const auto [t0, t1] = geometry::curve_range_tuple(e.curve);
      const double front = core::distance(geometry::curve_subs(e.curve, t0), shell.vertices.at(e.vertices[0]));
      const double back = core::distance(geometry::curve_subs(e.curve, t1), shell.vertices.at(e.vertices[1]));
      if (front > tol || back > tol) faults.push_back(fmt::format("edge {}: ends {} and {} off", i, front, back));
    }
  }
  return faults;
}

// The written seam of a face's surface: the axis point, the unit axis and
// the direction at angle 0, for spheres, tori and surfaces of revolution.
struct SeamFrame {
  core::Point3 origin;
  core::Vector3 axis;
  core::Vector3 reference;
};

inline std::optional<SeamFrame> seam_frame(const geometry::Surface& surface) {
  const auto quadric = [](const core::Matrix4& m, core::Point3 center) -> std::optional<SeamFrame> {
    return SeamFrame{core::transform_point(m, center), core::normalize(m.z.truncate()),
                     core::normalize(m.x.truncate())};
  };
  if (const auto* s = std::get_if<geometry::SphericalSurface>(&surface)) return quadric(s->transform, s->entity.center);
  if (const auto* t = std::get_if<geometry::ToroidalSurface>(&surface)) return quadric(t->transform, t->entity.center);
  if (const auto* r = std::get_if<geometry::RevolutionSurface>(&surface)) {
    const core::Point3 o = core::transform_point(r->transform, r->entity.revolution.origin);
    const core::Vector3 a = core::normalize(core::transform_vector(r->transform, r->entity.revolution.axis));
    const auto [t0, t1] = geometry::curve_range_tuple(r->entity.curve);
    const core::Vector3 d =
        core::transform_point(r->transform, geometry::curve_subs(r->entity.curve, 0.5 * (t0 + t1))) - o;
    return SeamFrame{o, a, core::normalize(d - a * core::dot(d, a))};
  }
  return std::nullopt;
}

// Edges of faces on spheres, tori and surfaces of revolution that lie along
// their written surface's seam (every sample off the axis at angle 0): such
// an edge can be put at either end of the period, and where it meets a
// pole or an apex nothing tells which side of the seam the face is on. An
// edge the face walks twice, its seam, is passed over: the face lies on
// both sides of it, one walk at each end of the period.
inline std::vector<std::string> edges_along_seams(std::string_view text) {
  std::vector<std::string> faults;
  constexpr std::size_t kSamples = 17;
  constexpr double kOnSeam = 1e-6;
  for (const auto& shell : written_shells(text, faults)) {
    for (std::size_t f = 0; f < shell.faces.size(); ++f) {
      const auto frame = seam_frame(shell.faces[f].surface);
      if (!frame) continue;
      const core::Vector3 across = core::cross(frame->axis, frame->reference);
      std::map<std::uint64_t, std::size_t> walks;
      for (const auto& loop : shell.faces[f].boundaries) {
        for (const auto& use : loop) ++walks[use.index];
      }
      for (const auto& loop : shell.faces[f].boundaries) {
        for (const auto& use : loop) {
          if (walks[use.index] > 1) continue;
          const geometry::Curve& curve = shell.edges.at(use.index).curve;
          const auto [t0, t1] = geometry::curve_range_tuple(curve);
          std::size_t off_axis = 0;
          std::size_t on_seam = 0;
          for (std::size_t k = 0; k < kSamples; ++k) {
            const double t = t0 + (t1 - t0) * static_cast<double>(k) / static_cast<double>(kSamples - 1);
            const core::Vector3 d = geometry::curve_subs(curve, t) - frame->origin;
            const core::Vector3 r = d - frame->axis * core::dot(d, frame->axis);
            if (!(core::magnitude(r) > 1e-9 * (core::magnitude(d) + 1.0))) continue;
            ++off_axis;
            if (std::abs(std::atan2(core::dot(r, across), core::dot(r, frame->reference))) <= kOnSeam) ++on_seam;
          }
          if (off_axis >= 2 && on_seam == off_axis) {
            faults.push_back(fmt::format("face {} ({}): edge {} runs along the seam", f,
                                         geometry::surface_kind_name(shell.faces[f].surface), use.index));
          }
        }
      }
    }
  }
  return faults;
}

// Loops of faces whose loops all close in their surface's parameters, away
// from poles and without an edge walked twice, that do not have the face on
// their left: the outer loop (of largest area) must run counter-clockwise
// about the face's normal, every other loop clockwise.
inline std::vector<std::string> loops_against_their_faces(std::string_view text) {
  std::vector<std::string> faults;
  for (const auto& shell : written_shells(text, faults)) {
    const double size = points_size(shell.vertices);
    // A thousandth of the shell's size, within [1e-4, 0.05] for a shell at
    // least 0.1 across; a smaller shell keeps its thousandth (held to 1e-4,
    // the loops of a shell 0.0007 across were cut into chords a seventh of
    // it, and a plane's outer loop read as running the wrong way), down to
    // the finest a division takes.
    const double tol = size >= 0.1 ? std::min(0.05, std::max(1e-4, 0.001 * size))
                                   : std::max(geometry::kMinDivisionTolerance, 0.001 * size);
    healing::EdgePolylines polylines;
    for (const auto& e : shell.edges) {
      const auto [t0, t1] = geometry::curve_range_tuple(e.curve);
      polylines.push_back(geometry::curve_division(e.curve, t0, t1, tol).points);
    }
    healing::UvPolylineCache cache;
    for (std::size_t f = 0; f < shell.faces.size(); ++f) {
      const topology::CompressedFace& face = shell.faces[f];
      if (face.boundaries.empty()) continue;
      bool repeated = false;
      for (const auto& loop : face.boundaries) repeated = repeated || healing::repeated_edge_cut(loop).has_value();
      if (repeated) continue;
      const healing::LoopContext context{shell.edges, polylines, cache, tol};
      const auto loops = healing::face_loop_polylines(f, face.boundaries, face, context);
      if (!loops) {
        faults.push_back(fmt::format("face {}: its loops do not map into its surface's parameters", f));
        continue;
      }
      const healing::SurfacePeriodicity periodic = healing::surface_periodicity(face.surface);
      bool skip = false;
      std::vector<double> areas;
      for (const auto& uses : *loops) {
        const healing::UvPolyline joined = healing::joined_polyline(uses);
        if (joined.empty()) {
          skip = true;
          break;
        }
        const double du = joined.back().x - joined.front().x;
        const double dv = joined.back().y - joined.front().y;
        if ((periodic.u_periodic && std::abs(du) > 0.5 * periodic.u_period) ||
            (periodic.v_periodic && std::abs(dv) > 0.5 * periodic.v_period)) {
          skip = true;  // the loop goes round the surface
          break;
        }
        for (const core::Point2& uv : joined) {
          const core::Point2 at = healing::evaluation_parameter(uv, periodic);
          const auto d = geometry::surface_second_ders(face.surface, at.x, at.y);
          if (core::magnitude(d.su) < 1e-7 * size || core::magnitude(d.sv) < 1e-7 * size) skip = true;  // a pole
        }
        // The surface's normal against its parameters' own orientation.
        const core::Point2 at = healing::evaluation_parameter(joined.front(), periodic);
        const auto d = geometry::surface_second_ders(face.surface, at.x, at.y);
        const double sign =
            core::dot(core::cross(d.su, d.sv), geometry::surface_normal(face.surface, at.x, at.y)) > 0.0 ? 1.0 : -1.0;
        areas.push_back(sign * healing::signed_area(joined));
      }
      if (skip) continue;
      std::size_t outer = 0;
      for (std::size_t k = 1; k < areas.size(); ++k) {
        if (std::abs(areas[k]) > std::abs(areas[outer])) outer = k;
      }
      for (std::size_t k = 0; k < areas.size(); ++k) {
        if (k == outer ? areas[k] > 0.0 : areas[k] < 0.0) continue;
        faults.push_back(fmt::format("face {} ({}): {} loop {} runs the wrong way", f,
                                     geometry::surface_kind_name(face.surface), k == outer ? "outer" : "inner", k));
      }
    }
  }
  return faults;
}

// The file's entities as written, each instance's text after "#id = " by
// its id, and the ids an instance's text refers to, in order.
inline std::map<std::uint64_t, std::string_view> entity_texts(std::string_view text) {
  std::map<std::uint64_t, std::string_view> out;
  for (std::size_t at = text.find("\n#"); at != std::string_view::npos; at = text.find("\n#", at + 1)) {
    const std::size_t eq = text.find(" = ", at);
    const std::size_t end = text.find(";\n", at);
    if (eq == std::string_view::npos || end == std::string_view::npos || eq > end) continue;
    out.emplace(std::strtoull(text.data() + at + 2, nullptr, 10), text.substr(eq + 3, end - eq - 3));
  }
  return out;
}
inline std::vector<std::uint64_t> entity_refs(std::string_view body) {
  std::vector<std::uint64_t> out;
  for (std::size_t at = body.find('#'); at != std::string_view::npos; at = body.find('#', at + 1)) {
    out.push_back(std::strtoull(body.data() + at + 1, nullptr, 10));
  }
  return out;
}

// Every use of an edge by a face whose file gives the edge no curve in that
// face's surface's parameters: as many PCURVEs on the face's surface under
// the edge's SURFACE_CURVE or SEAM_CURVE as the face's loops walk the edge.
// A straight edge on a plane written as a plain LINE is passed over (the
// writer leaves a reader's projection onto a plane, which is exact).
inline std::vector<std::string> edge_uses_without_parameter_curves(std::string_view text) {
  const auto entities = entity_texts(text);
  const auto body = [&](std::uint64_t id) -> std::string_view {
    const auto it = entities.find(id);
    return it == entities.end() ? std::string_view{} : it->second;
  };
  const auto kind = [&](std::uint64_t id) {
    const std::string_view b = body(id);
    return b.substr(0, b.find('('));
  };
  std::vector<std::string> faults;
  for (const auto& [id, face] : entities) {
    if (kind(id) != "ADVANCED_FACE") continue;
    const std::vector<std::uint64_t> refs = entity_refs(face);
    if (refs.empty()) continue;
    const std::uint64_t surface = refs.back();
    std::map<std::uint64_t, std::size_t> walks;  // edge curve: times walked
    for (std::size_t b = 0; b + 1 < refs.size(); ++b) {
      const std::vector<std::uint64_t> bound = entity_refs(body(refs[b]));
      if (bound.empty() || kind(bound[0]) != "EDGE_LOOP") continue;
      for (const std::uint64_t oriented : entity_refs(body(bound[0]))) {
        const std::vector<std::uint64_t> o = entity_refs(body(oriented));
        if (!o.empty()) ++walks[o.back()];
      }
    }
    for (const auto& [edge, n] : walks) {
      const std::vector<std::uint64_t> e = entity_refs(body(edge));
      if (e.size() < 3) {
        faults.push_back(fmt::format("face #{}: edge #{} is not an edge curve", id, edge));
        continue;
      }
      const std::uint64_t curve = e[2];
      std::size_t found = 0;
      if (kind(curve) == "SURFACE_CURVE" || kind(curve) == "SEAM_CURVE") {
        const std::vector<std::uint64_t> c = entity_refs(body(curve));
        for (std::size_t k = 1; k < c.size(); ++k) {
          const std::vector<std::uint64_t> on = entity_refs(body(c[k]));
          if (kind(c[k]) == "PCURVE" && !on.empty() && on[0] == surface) ++found;
        }
      } else if (kind(curve) == "LINE" && kind(surface) == "PLANE") {
        continue;
      }
      if (found < n) {
        faults.push_back(fmt::format("face #{} on {}: edge #{} ({}) walked {} times, {} PCURVEs on #{}", id,
                                     kind(surface), edge, kind(curve), n, found, surface));
      }
    }
  }
  return faults;
}

}  // namespace lv::adapter::testing
