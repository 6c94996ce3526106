/*
 * Checks that a set of faces forms a closed shell that meshes, then hands back one face per input
 * face, rebuilt where its surface or wire order has to change. prepare_closed_shell drives it: an
 * unclosed shell ends in open_shell_diagnosis, which tallies edge uses by identity, and a closed
 * one passes each face through prepared_face. The mesh test runs before the rebuild on the input
 * faces, or after it on the rebuilt ones when a display tolerance is given. No state outlives a
 * call here; edge and vertex identities are what tie neighbouring faces together.
 */
#include "kernel/adapter/prepare_shell.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <utility>

#include <fmt/format.h>

#include "kernel/adapter/analytic_recognition.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/meshing/piece_summary.hpp"
#include "kernel/meshing/solid_box.hpp"
#include "kernel/meshing/tessellate.hpp"
#include "kernel/topology/shell_check.hpp"

namespace lv::adapter {

namespace {

using Key = const void*;

// Suffix for counted nouns: 0 and 2 take the s, 1 does not.
const char* plural(std::size_t n) { return n == 1 ? "" : "s"; }

// Union-find over vertex identities, for counting the open loops.
struct VertexSets {
  // Maps each vertex to its parent; a root is its own parent, so the number of roots is the number
  // of connected groups.
  std::map<Key, Key> parent;
  // The first loop walks up to the root, the second repoints the vertices on the way straight at
  // it, which keeps later lookups short. The vertex must have been added, as at() throws on an
  // unknown key.
  Key find(Key v) {
    Key root = v;
    while (parent.at(root) != root) root = parent.at(root);
    while (parent.at(v) != root) v = std::exchange(parent.at(v), root);
    return root;
  }
  // Adding a vertex again changes nothing, because emplace leaves an existing entry and the group
  // it belongs to alone.
  void add(Key v) { parent.emplace(v, v); }
  void join(Key a, Key b) {
    const Key ra = find(a);
    const Key rb = find(b);
    if (ra != rb) parent.at(rb) = ra;
  }
};

// The weight of a planar wire: |shoelace sum| of its polygon in the plane's
// frame (axes not normalised).
double wire_weight(const topology::Wire& wire, const geometry::Plane& plane) {
  std::vector<core::Point2> polygon;
  for (const topology::Edge& edge : wire.edges) {
    const std::vector<core::Point3> samples = meshing::edge_sample_points(edge, kPrepareEdgeDivisions);
    // The last sample of each edge is dropped because the next edge begins at that point; keeping
    // it would only double the corner.
    for (std::size_t k = 0; k + 1 < samples.size(); ++k) {
      const core::Vector3 x = samples[k] - plane.o;
      // Axis lengths scale the weight of every wire in the plane by one common factor, so weights
      // compare within one face but not between faces of different planes.
      polygon.push_back({core::dot(x, plane.p - plane.o), core::dot(x, plane.q - plane.o)});
    }
  }
  // The sum is twice the enclosed area: with unit axes a 2 by 1 rectangle gives 4. An empty
  // polygon gives 0.
  double sum = 0.0;
  for (std::size_t k = 0; k < polygon.size(); ++k) {
    const core::Point2 a = polygon[k];
    const core::Point2 b = polygon[(k + 1) % polygon.size()];
    sum += a.x * b.y - b.x * a.y;
  }
  // The sign only tells which way the wire runs, and holes may run against the outer wire, so it
  // is dropped before comparing.
  return std::abs(sum);
}

// The face with a new surface cell and the given wires; it keeps the face's
// stable id.
topology::Face rebuilt(const topology::Face& face, geometry::Surface surface, std::vector<topology::Wire> wires) {
  topology::Face out = face;
  out.boundaries = std::move(wires);
  out.surface_cell = topology::SharedCell<geometry::Surface>(std::move(surface));
  return out;
}

// True only for a revolution whose profile curve is a straight line; the other helpers that read
// the profile rely on this test.
bool is_line_revolution(const geometry::Surface& surface) {
  const auto* rev = std::get_if<geometry::RevolutionSurface>(&static_cast<const geometry::Surface::variant&>(surface));
  return rev != nullptr && std::holds_alternative<geometry::Line>(
                               static_cast<const geometry::Curve::variant&>(rev->entity.curve));
}

// Call only after is_line_revolution has returned true, since std::get throws on another
// alternative. The reference points into the argument, which must outlive it.
const geometry::Line& profile_line(const geometry::Surface& surface) {
  const auto& rev = std::get<geometry::RevolutionSurface>(static_cast<const geometry::Surface::variant&>(surface));
  return std::get<geometry::Line>(static_cast<const geometry::Curve::variant&>(rev.entity.curve));
}

// Cases go from cheap to costly and each returns: planes may get their wires reordered, line
// revolutions may be lengthened, and only what is left reaches recognition as a plane or cylinder.
topology::Face prepared_face(const topology::Face& face, double model_size) {
  const geometry::Surface surface = face.surface();
  const auto& kind = static_cast<const geometry::Surface::variant&>(surface);
  if (const auto* plane = std::get_if<geometry::Plane>(&kind)) {
    if (face.boundaries.size() < 2) return face;
    std::size_t outer = 0;
    // Starting below zero lets the first weight that is not NaN win, even a weight of 0. If all
    // are NaN, outer stays 0 and the face comes back untouched.
    double best = -1.0;
    for (std::size_t w = 0; w < face.boundaries.size(); ++w) {
      const double weight = wire_weight(face.boundaries[w], *plane);
      // The later wire wins a tie; a NaN weight never wins.
      if (weight >= best) {
        outer = w;
        best = weight;
      }
    }
    if (outer == 0) return face;
    std::vector<topology::Wire> wires = face.boundaries;
    // Weights 4, 100, 4 make wire 1 the outer one, and it trades places with wire 0; the remaining
    // wires keep their positions.
    std::swap(wires[0], wires[outer]);
    return rebuilt(face, *plane, std::move(wires));
  }
  if (is_line_revolution(surface)) {
    std::vector<core::Point3> samples;
    for (const topology::Wire& wire : face.boundaries) {
      for (const topology::Edge& edge : wire.edges) {
        const auto points = meshing::edge_sample_points(edge, kPrepareEdgeDivisions);
        samples.insert(samples.end(), points.begin(), points.end());
      }
    }
    geometry::Surface extended = extend_line_revolution(surface, samples);
    // A surface that already covers its boundary comes back as it was: the
    // face keeps its surface and id then.
    if (is_line_revolution(extended)) {
      // The end points are compared exactly, so even a tiny extension counts as a new surface.
      const geometry::Line& a = profile_line(surface);
      const geometry::Line& b = profile_line(extended);
      if (a.p0 == b.p0 && a.p1 == b.p1) return face;
    }
    return rebuilt(face, std::move(extended), face.boundaries);
  }
  // A ball or ring the file placed exactly (under a similarity) is no
  // free-form face: it keeps its own surface, unsearched for a plane or
  // cylinder it could only resemble in a sliver.
  const bool exact_quadric = std::holds_alternative<geometry::SphericalSurface>(kind) ||
                             std::holds_alternative<geometry::ToroidalSurface>(kind);
  // Both conditions are needed: a sphere or torus for which elementary_shape finds nothing still
  // goes on to recognition below.
  if (exact_quadric && elementary_shape(surface)) return face;
  if (auto exact = recognize_analytic_surface(face, model_size)) return rebuilt(face, std::move(*exact), face.boundaries);
  return face;
}

}  // namespace

double display_sample_tolerance(std::span<const topology::Face> faces, double requested) {
  // The box function takes shells, so the faces are copied into a temporary one and passed as a
  // span of length one.
  const topology::Shell shell{std::vector<topology::Face>(faces.begin(), faces.end())};
  return meshing::clamp_chord_tolerance(meshing::shells_bounding_box(std::span<const topology::Shell>(&shell, 1)),
                                        requested);
}

meshing::MeshedShell display_sample(std::span<const topology::Face> faces, double requested) {
  // Deliberately the very same settings, bit for bit: the display mesh
  // finds these meshes in the face mesh memo by them.
  return meshing::tessellate_shell(faces, display_sample_tolerance(faces, requested));
}

std::string_view surface_kind_name(const geometry::Surface& surface) {
  // The numbers are positions in the surface variant, so reordering its alternatives means
  // changing this switch too; anything past 5 is named torus.
  switch (surface.index()) {
    case 0: return "plane";
    case 1: return "bspline";
    case 2: return "nurbs";
    case 3: return "revolution";
    case 4: return "tspline";
    case 5: return "sphere";
    default: return "torus";
  }
}

std::string open_shell_diagnosis(std::span<const topology::Face> faces) {
  struct EdgeUses {
    std::vector<std::pair<std::size_t, bool>> uses;  // (face, direction)
  };
  // By identity, in first-met order for a deterministic walk.
  std::map<Key, std::size_t> index_of;
  std::vector<EdgeUses> edges;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    // Oriented boundaries take the face's own orientation into account, so the direction flags of
    // two neighbouring faces can be compared directly.
    for (const topology::Wire& wire : faces[i].oriented_boundaries()) {
      for (const topology::Edge& e : wire.edges) {
        // The candidate index is the current length of edges, and a record is appended only for a
        // new identity, so index and position stay in step.
        const auto [it, fresh] = index_of.emplace(e.identity(), edges.size());
        if (fresh) edges.emplace_back();
        edges[it->second].uses.emplace_back(i, e.orientation);
      }
    }
  }
  std::size_t open = 0;
  std::size_t inconsistent = 0;
  std::size_t over_shared = 0;
  std::vector<std::size_t> bad_faces;
  VertexSets open_vertices;
  std::vector<std::pair<Key, Key>> open_edges;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    for (const topology::Wire& wire : faces[i].boundaries) {
      for (const topology::Edge& e : wire.edges) {
        const EdgeUses& uses = edges[index_of.at(e.identity())];
        if (uses.uses.size() == 1) {
          // An edge with a single use is met once here, so it is entered once. Its direction is
          // irrelevant, as joining its ends is symmetric.
          open_edges.emplace_back(e.vertices[0].identity(), e.vertices[1].identity());
        }
      }
    }
  }
  // Uses are counted, not faces: a seam that one face runs twice in opposite directions has two
  // uses and is in order.
  for (const EdgeUses& uses : edges) {
    const std::size_t n = uses.uses.size();
    bool bad = false;
    if (n == 1) {
      ++open;
      bad = true;
    } else if (n == 2 && uses.uses[0].second == uses.uses[1].second) {
      ++inconsistent;
      bad = true;
    } else if (n > 2) {
      ++over_shared;
      bad = true;
    }
    if (bad) {
      for (const auto& [face, direction] : uses.uses) bad_faces.push_back(face);
    }
  }
  std::size_t loops = 0;
  if (open > 0) {
    for (const auto& [a, b] : open_edges) {
      open_vertices.add(a);
      open_vertices.add(b);
    }
    // All vertices are added before any are joined, because join looks both ends up and would
    // throw on a missing one.
    for (const auto& [a, b] : open_edges) open_vertices.join(a, b);
    for (const auto& [v, parent] : open_vertices.parent) {
      // Each root stands for one connected group of open edges. A box without its lid has 4 open
      // edges linked through 4 vertices, which leaves one root and so one loop.
      if (open_vertices.find(v) == v) ++loops;
    }
  }
  std::vector<std::string> parts;
  if (open > 0) {
    parts.push_back(fmt::format("{} edge{} with only one face, in {} open loop{}", open, plural(open), loops,
                                plural(loops)));
  }
  if (inconsistent > 0) {
    parts.push_back(fmt::format("{} edge{} with inconsistent orientation (both faces run the same way)",
                                inconsistent, plural(inconsistent)));
  }
  if (over_shared > 0) {
    parts.push_back(fmt::format("{} edge{} shared by more than two faces", over_shared, plural(over_shared)));
  }
  // No edge was at fault, so the name of the shell's condition is the only reason left to give.
  if (parts.empty()) return std::string(shell_condition_name(topology::shell_condition(faces)));
  // A face is entered once per bad edge, so sorting and removing repeats lists it once, in
  // ascending number.
  std::sort(bad_faces.begin(), bad_faces.end());
  bad_faces.erase(std::unique(bad_faces.begin(), bad_faces.end()), bad_faces.end());
  std::string listed;
  for (std::size_t k = 0; k < bad_faces.size() && k < kDiagnosisListedFaces; ++k) {
    if (k > 0) listed += ", ";
    const std::size_t i = bad_faces[k];
    const std::string_view name = i < faces.size() ? surface_kind_name(faces[i].surface()) : "?";
    listed += fmt::format("{} ({})", i, name);
  }
  std::string more;
  // With 11 bad faces the first 8 are written out and the text ends in "and 3 more".
  if (bad_faces.size() > kDiagnosisListedFaces) {
    more = fmt::format(" and {} more", bad_faces.size() - kDiagnosisListedFaces);
  }
  std::string joined;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) joined += "; ";
    joined += parts[k];
  }
  return fmt::format("{}, on faces {}{}", joined, listed, more);
}

std::expected<std::vector<topology::Face>, api::KernelError> prepare_closed_shell(std::span<const topology::Face> faces,
                                                                                  double model_size,
                                                                                  std::optional<double> display_tolerance) {
  if (topology::shell_condition(faces) != topology::ShellCondition::Closed) {
    return std::unexpected(api::KernelError::invalid(fmt::format(
        "not a closed solid ({}); only closed solids can be edited", open_shell_diagnosis(faces))));
  }
  // Shared by both mesh tests so that they word the refusal alike; zero unmeshed faces means no
  // error.
  const auto unmeshed_error = [](std::size_t unmeshed) -> std::optional<api::KernelError> {
    if (unmeshed == 0) return std::nullopt;
    return api::KernelError::invalid(fmt::format("{} face(s) cannot be tessellated by the modeling kernel", unmeshed));
  };
  if (!display_tolerance) {
    // Only whether each face meshes is read: the sampling's meshes are not
    // read out of the surfaces.
    const double chord = std::fmax(kPrepareChordFactor * model_size, kPrepareChordFactor);
    // Here the input faces are tested, so a shell that does not mesh is refused before any face is
    // rebuilt.
    if (auto error = unmeshed_error(meshing::unmeshed_face_count(faces, chord))) return std::unexpected(std::move(*error));
  }
  std::vector<topology::Face> out;
  out.reserve(faces.size());
  // Faces are appended in input order, one for one, so a face number means the same face before
  // and after.
  for (const topology::Face& face : faces) {
    cancel::check_cancelled();
    out.push_back(prepared_face(face, model_size));
  }
  // The display mesh meshes the rebuilt faces (a lengthened cylinder is a
  // new surface): they are the faces tested then.
  if (display_tolerance) {
    const std::size_t unmeshed = meshing::unmeshed_face_count(display_sample(out, *display_tolerance));
    if (auto error = unmeshed_error(unmeshed)) return std::unexpected(std::move(*error));
  }
  return out;
}

}  // namespace lv::adapter
