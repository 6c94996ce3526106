/*
 * Applies an edit to the faces of one shell and returns new faces joined by new vertices and
 * edges. Surfaces are changed first, vertices are then grouped and placed where the kept surfaces
 * meet, edges are recomputed between the placed vertices, and at last each face's loops are put
 * together from those edges. Every step reads tables filled by the earlier ones, so the order in
 * run() is fixed. The first failure ends the run with a message.
 */
#include "kernel/adapter/shell_rebuild.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include <fmt/format.h>

#include "kernel/adapter/analytic_recognition.hpp"
#include "kernel/adapter/edge_rebuild.hpp"
#include "kernel/adapter/face_meeting.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/meshing/solid_box.hpp"

namespace lv::adapter {
namespace {

using core::Point3;

// Profiles shorter than this are not lengthened.
constexpr double kMinProfileLength = 1e-12;

const std::string kEdgeEndsMessage = "Edge::new: front and back vertices must differ";

// One distinct input vertex with its position before the edit and the faces that use it, each face
// index listed once.
struct VertexEntry {
  topology::Vertex vertex;
  Point3 old;
  std::vector<std::size_t> faces;
};

// One distinct input edge. A face that uses the edge twice, as along a seam, is still listed once.
struct EdgeEntry {
  topology::Edge edge;  // stored direction (orientation true)
  std::vector<std::size_t> faces;
};

// The outcome for one group of merged vertices, stored at the group's root index; entries at other
// indices keep no vertex. All new edges ending in the group take this one Vertex, so they meet by
// identity and not just by position.
struct GroupState {
  std::optional<topology::Vertex> vertex;
  EndGroup end;
};

void add_once(std::vector<std::size_t>& list, std::size_t f) {
  if (std::find(list.begin(), list.end(), f) == list.end()) list.push_back(f);
}

// Lengthens a straight revolution profile at both ends, so that the surface still reaches
// neighbours that have changed. Other surfaces and profiles too short to give a direction come
// back as they are. The step does not depend on the profile's length: if kProfileLengthening *
// size were 5, a profile from 0 to 10 would run from -5 to 15.
geometry::Surface lengthened(geometry::Surface surface, double size) {
  const auto* rev = std::get_if<geometry::RevolutionSurface>(&static_cast<const geometry::Surface::variant&>(surface));
  if (rev == nullptr) return surface;
  const auto* line = std::get_if<geometry::Line>(&static_cast<const geometry::Curve::variant&>(rev->entity.curve));
  if (line == nullptr) return surface;
  const core::Vector3 along = line->p1 - line->p0;
  const double length = core::magnitude(along);
  if (!(length > kMinProfileLength)) return surface;
  const core::Vector3 extra = along * (kProfileLengthening * size / length);
  return replace_revolution_profile(surface, line->p0 - extra, line->p1 + extra);
}

// The working state of one rebuild. It refers to the caller's faces and edit, which must outlive
// it, and run() is meant for a single call because the steps append to the tables.
class ShellRebuild {
 public:
  ShellRebuild(std::span<const topology::Face> faces, const ShellEdit& edit, std::uint32_t id_base, double size)
      : faces_(faces), edit_(edit), id_base_(id_base), size_(size) {}

  std::expected<std::vector<topology::Face>, std::string> run() {
    const std::size_t n = faces_.size();
    // Later steps index these lists by face without checking again. Longer lists are accepted.
    if (edit_.replacement_surfaces.size() < n || edit_.moves.size() < n || edit_.removed.size() < n) {
      return std::unexpected(
          fmt::format("internal: the edit lists fewer entries than the shell's {} faces", n));
    }
    new_surfaces();
    build_tables();
    group_vertices();
    if (auto r = check_strips(); !r) return std::unexpected(r.error());
    if (auto r = place_vertices(); !r) return std::unexpected(r.error());
    if (auto r = rebuild_edges(); !r) return std::unexpected(r.error());
    if (auto r = merge_sides(); !r) return std::unexpected(r.error());
    return new_faces();
  }

 private:
  // The face number used in messages and passed to the geometry helpers: local index 2 with
  // id_base 10 gives 12.
  std::uint32_t face_id(std::size_t f) const { return id_base_ + static_cast<std::uint32_t>(f); }
  bool removed(std::size_t f) const { return edit_.removed[f]; }

  void new_surfaces() {
    for (std::size_t i = 0; i < faces_.size(); ++i) {
      const bool replaced = edit_.replacement_surfaces[i].has_value();
      const bool moved = edit_.moves[i].has_value();
      // Where a face has both a replacement and a move, the replacement is taken as it stands,
      // without the move.
      geometry::Surface s = replaced ? *edit_.replacement_surfaces[i]
                            : moved  ? geometry::surface_transformed(faces_[i].surface(), *edit_.moves[i])
                                     : faces_[i].surface();
      // Unchanged surfaces are lengthened too, since a changed neighbour may now meet them beyond
      // their old profile. That alone does not mark a face as changed.
      surfaces_.push_back(lengthened(std::move(s), size_));
      changed_.push_back(replaced || moved);
    }
  }

  // Vertices are told apart by identity, not position, so two separate vertices at one point get
  // two entries. The index entered is the size before the push, so the push must follow at once.
  std::size_t vertex_of(const topology::Vertex& v, std::size_t f) {
    auto [it, fresh] = vertex_index_.try_emplace(v.identity(), vertices_.size());
    if (fresh) vertices_.push_back({v, v.point(), {}});
    add_once(vertices_[it->second].faces, f);
    return it->second;
  }

  void build_tables() {
    for (std::size_t f = 0; f < faces_.size(); ++f) {
      for (const topology::Wire& wire : faces_[f].boundaries) {
        for (const topology::Edge& use : wire.edges) {
          auto [it, fresh] = edge_index_.try_emplace(use.identity(), edges_.size());
          if (fresh) {
            topology::Edge stored = use;
            // Stored forward whichever use comes first; new_faces gives every use its own flag
            // back.
            stored.orientation = true;
            edges_.push_back({stored, {}});
          }
          add_once(edges_[it->second].faces, f);
          vertex_of(use.front(), f);
          vertex_of(use.back(), f);
        }
      }
    }
  }

  // Finds the root of a merge group, shortening the path as it climbs.
  std::size_t find(std::size_t i) {
    while (parent_[i] != i) {
      parent_[i] = parent_[parent_[i]];
      i = parent_[i];
    }
    return i;
  }

  void group_vertices() {
    parent_.resize(vertices_.size());
    for (std::size_t i = 0; i < parent_.size(); ++i) parent_[i] = i;
    for (const auto& [a, b] : edit_.merge_pairs) {
      const auto ia = vertex_index_.find(a.identity());
      const auto ib = vertex_index_.find(b.identity());
      // A pair naming a vertex that this shell does not use is skipped without an error.
      if (ia == vertex_index_.end() || ib == vertex_index_.end()) continue;
      const std::size_t ra = find(ia->second);
      const std::size_t rb = find(ib->second);
      // The smaller index becomes the root, so the order of the pairs does not matter: (3, 5) and
      // then (5, 1) put 1, 3 and 5 under root 1.
      if (ra != rb) parent_[std::max(ra, rb)] = std::min(ra, rb);
    }
    // The roots are fixed once here, so the const methods can look up groups without find, which
    // writes to parent_.
    root_.resize(vertices_.size());
    for (std::size_t i = 0; i < vertices_.size(); ++i) root_[i] = find(i);
  }

  std::size_t group_of(const topology::Vertex& v) const { return root_[vertex_index_.at(v.identity())]; }

  // Checks that both sides of every removed strip end in the same two vertex groups, which
  // merge_sides relies on. It also fills side_edges_, so it must run before rebuild_edges.
  std::expected<void, std::string> check_strips() {
    for (const SideEdgePair& pair : edit_.side_edge_pairs) {
      for (const topology::Edge* e : {&pair.side_a, &pair.side_b}) {
        if (!edge_index_.contains(e->identity())) {
          return std::unexpected(std::string("internal: a side edge of a removed blend is not an edge of the shell"));
        }
        side_edges_.insert(e->identity());
      }
      const std::size_t a0 = group_of(pair.side_a.vertices[0]);
      const std::size_t a1 = group_of(pair.side_a.vertices[1]);
      const std::size_t b0 = group_of(pair.side_b.vertices[0]);
      const std::size_t b1 = group_of(pair.side_b.vertices[1]);
      // With opposite directions the ends cross over: a side_a from group 1 to group 4 needs a
      // side_b from group 4 to group 1.
      const bool consistent = pair.same_direction ? (b0 == a0 && b1 == a1) : (b1 == a0 && b0 == a1);
      if (!consistent) {
        return std::unexpected(std::string(
            "the sides of a removed blend do not meet consistently (is it a fillet or chamfer strip?)"));
      }
    }
    return {};
  }

  // The result points into surfaces_, which must not grow or be reordered once new_surfaces is
  // done.
  EdgeFaceState face_state(std::size_t f) const {
    return {&surfaces_[f], face_id(f), changed_[f], edit_.replacement_surfaces[f].has_value(), edit_.moves[f],
            removed(f)};
  }

  // Gives each group its new vertex in one of three ways. A lone vertex among unchanged faces
  // keeps its place, a lone vertex whose faces all share one move is transformed by it, and any
  // other group is solved as the meeting of its kept surfaces.
  std::expected<void, std::string> place_vertices() {
    std::vector<std::vector<std::size_t>> members(vertices_.size());
    for (std::size_t i = 0; i < vertices_.size(); ++i) members[root_[i]].push_back(i);
    groups_.resize(vertices_.size());
    for (std::size_t r = 0; r < members.size(); ++r) {
      const std::vector<std::size_t>& group = members[r];
      if (group.empty()) continue;
      std::vector<std::size_t> kept_faces;
      core::Vector3 sum{0.0, 0.0, 0.0};
      bool touched = false;  // a face of the group is removed or changed
      bool any_removed = false;
      for (const std::size_t v : group) {
        sum += core::to_vector(vertices_[v].old);
        for (const std::size_t f : vertices_[v].faces) {
          if (removed(f)) {
            any_removed = true;
            touched = true;
            continue;
          }
          if (changed_[f]) touched = true;
          add_once(kept_faces, f);
        }
      }
      const Point3 mean = core::to_point(sum / static_cast<double>(group.size()));
      GroupState& state = groups_[r];
      state.end.group = r;
      // A merged group never takes this way out, even if none of its faces changed, because its
      // members may have stood at different points.
      if (group.size() == 1 && !touched) {
        state.end.position = mean;
        state.vertex = topology::Vertex(mean);
        continue;
      }
      // A group used by removed faces alone has no surface left to lie on, so the whole rebuild
      // stops.
      if (kept_faces.empty()) return std::unexpected(std::string("a vertex would be left without faces"));
      std::optional<core::Matrix4> t;
      for (const std::size_t f : kept_faces) {
        if (edit_.moves[f]) {
          t = edit_.moves[f];
          break;
        }
      }
      // One differing face rules out the transform: a vertex between a moved face and a still one
      // could be carried off the still face, so it has to be solved.
      const bool rigid = group.size() == 1 && !any_removed && t &&
                         std::all_of(kept_faces.begin(), kept_faces.end(), [&](std::size_t f) {
                           return !edit_.replacement_surfaces[f] && edit_.moves[f] && same_matrix(*edit_.moves[f], *t);
                         });
      state.end.moved = true;
      if (rigid) {
        state.end.rigid = true;
        state.end.transform = t;
        state.end.position = core::transform_point(*t, mean);
      } else {
        // Only the starting point for the solver. Two merged vertices at x = 2 and x = 4 start
        // from x = 3, shifted by the first move found among the kept faces, if there is one.
        const Point3 start = t ? core::transform_point(*t, mean) : mean;
        std::vector<const geometry::Surface*> surfaces;
        std::vector<std::uint32_t> ids;
        for (const std::size_t f : kept_faces) {
          surfaces.push_back(&surfaces_[f]);
          ids.push_back(face_id(f));
        }
        auto met = meet_faces_at_point(start, surfaces, ids, size_);
        if (!met) return std::unexpected(met.error());
        state.end.position = *met;
      }
      state.vertex = topology::Vertex(state.end.position);
    }
    return {};
  }

  const GroupState& group_state(const topology::Vertex& v) const { return groups_[group_of(v)]; }

  bool touches_removed_face(const EdgeEntry& e) const {
    return std::any_of(e.faces.begin(), e.faces.end(), [&](std::size_t f) { return removed(f); });
  }

  std::expected<topology::Edge, std::string> new_edge(const GroupState& front, const GroupState& back,
                                                      geometry::Curve curve) const {
    // Ends that were merged into one group share one Vertex, so such an edge is refused whatever
    // its curve looks like.
    if (front.vertex->same(*back.vertex)) return std::unexpected(kEdgeEndsMessage);
    return topology::Edge::make(*front.vertex, *back.vertex, std::move(curve));
  }

  // Fills rebuilt_ at the same indices as edges_. Entries stay empty for strip sides, which
  // merge_sides handles, and for edges of removed faces, which drop out of the loops.
  std::expected<void, std::string> rebuild_edges() {
    rebuilt_.resize(edges_.size());
    for (std::size_t i = 0; i < edges_.size(); ++i) {
      const EdgeEntry& entry = edges_[i];
      if (side_edges_.contains(entry.edge.identity()) || touches_removed_face(entry)) continue;
      const topology::Vertex& front = entry.edge.vertices[0];
      const topology::Vertex& back = entry.edge.vertices[1];
      KeptEdge kept{entry.edge.curve(), vertices_[vertex_index_.at(front.identity())].old,
                    vertices_[vertex_index_.at(back.identity())].old, !front.same(back), {},
                    group_state(front).end, group_state(back).end};
      for (const std::size_t f : entry.faces) kept.faces.push_back(face_state(f));
      auto curve = rebuild_edge_curve(kept, size_);
      if (!curve) return std::unexpected(curve.error());
      auto edge = new_edge(group_state(front), group_state(back), std::move(*curve));
      if (!edge) return std::unexpected(edge.error());
      rebuilt_[i] = std::move(*edge);
    }
    return {};
  }

  // Turns the two sides of each strip into one edge running like side_a. Each pair adds exactly
  // one entry, so merged_[k] belongs to pair k. The end groups of side_a serve for both sides
  // because check_strips has matched them.
  std::expected<void, std::string> merge_sides() {
    for (const SideEdgePair& pair : edit_.side_edge_pairs) {
      const EdgeEntry& a = edges_[edge_index_.at(pair.side_a.identity())];
      const EdgeEntry& b = edges_[edge_index_.at(pair.side_b.identity())];
      MergedSides sides{a.edge.curve(), b.edge.curve(), pair.same_direction, {}, {},
                        group_state(pair.side_a.vertices[0]).end, group_state(pair.side_a.vertices[1]).end};
      for (const std::size_t f : a.faces) sides.faces_a.push_back(face_state(f));
      for (const std::size_t f : b.faces) sides.faces_b.push_back(face_state(f));
      auto curve = merged_edge_curve(sides, size_);
      if (!curve) return std::unexpected(curve.error());
      auto edge = new_edge(group_state(pair.side_a.vertices[0]), group_state(pair.side_a.vertices[1]),
                           std::move(*curve));
      if (!edge) return std::unexpected(edge.error());
      merged_.push_back(std::move(*edge));
    }
    return {};
  }

  // The index of the side-edge pair an edge belongs to, and whether it is
  // that pair's side_a.
  std::optional<std::pair<std::size_t, bool>> side_pair_of(const topology::Edge& e) const {
    for (std::size_t k = 0; k < edit_.side_edge_pairs.size(); ++k) {
      if (edit_.side_edge_pairs[k].side_a.same(e)) return std::pair{k, true};
      if (edit_.side_edge_pairs[k].side_b.same(e)) return std::pair{k, false};
    }
    return std::nullopt;
  }

  // Walks the old loops of every kept face in order and puts the new edges in place of the old
  // ones, so faces, loops and edges keep their sequence.
  std::expected<std::vector<topology::Face>, std::string> new_faces() const {
    std::vector<topology::Face> out;
    for (std::size_t f = 0; f < faces_.size(); ++f) {
      if (removed(f)) continue;
      bool face_changed = changed_[f];
      std::vector<topology::Wire> loops;
      for (const topology::Wire& wire : faces_[f].boundaries) {
        topology::Wire loop;
        for (const topology::Edge& use : wire.edges) {
          // This must come before the removed-face test: a side that borders the removed strip
          // would be dropped there instead of being replaced by the merged edge.
          if (const auto pair = side_pair_of(use)) {
            topology::Edge merged = merged_[pair->first];
            // The merged edge runs like side_a, so a side_b running the other way needs its flag
            // flipped: a forward use of it becomes a backward use of the merged edge.
            const bool keep = pair->second || edit_.side_edge_pairs[pair->first].same_direction;
            merged.orientation = keep ? use.orientation : !use.orientation;
            loop.edges.push_back(std::move(merged));
            face_changed = true;
            continue;
          }
          const std::size_t e = edge_index_.at(use.identity());
          if (touches_removed_face(edges_[e])) {
            face_changed = true;
            continue;
          }
          // The entry is filled, since the edges that rebuild_edges skips were handled by the two
          // branches above.
          topology::Edge rebuilt = *rebuilt_[e];
          rebuilt.orientation = use.orientation;
          loop.edges.push_back(std::move(rebuilt));
          // A moved end changes the boundary even where the face's own surface stayed the same.
          if (group_state(use.front()).end.moved || group_state(use.back()).end.moved) face_changed = true;
        }
        if (loop.edges.empty()) return std::unexpected(fmt::format("face {} would lose a whole boundary loop", face_id(f)));
        for (std::size_t k = 0; k < loop.edges.size(); ++k) {
          // Dropped edges leave a gap unless the vertices on either side of it were merged into
          // one. The modulo checks the last edge against the first: of four edges, 3 is compared
          // with 0.
          if (!loop.edges[k].back().same(loop.edges[(k + 1) % loop.edges.size()].front())) {
            return std::unexpected(fmt::format("the boundary of face {} does not close after the edit", face_id(f)));
          }
        }
        loops.push_back(std::move(loop));
      }
      geometry::Surface surface = surfaces_[f];
      // The new boundary may reach past the profile's ends, so points along it are sampled to
      // extend the surface. Faces with nothing changed skip this work.
      if (face_changed) {
        std::vector<Point3> points;
        for (const topology::Wire& loop : loops) {
          for (const topology::Edge& use : loop.edges) {
            const auto samples = meshing::edge_sample_points(use, kBoundaryEdgeSteps);
            points.insert(points.end(), samples.begin(), samples.end());
          }
        }
        surface = extend_line_revolution(surface, points);
      }
      // Built from the old face so that its orientation flag and its stable
      // id carry over; the new loops passed the closure test above.
      topology::Face face = faces_[f];
      face.boundaries = std::move(loops);
      // Puts in a new cell instead of writing through the copied one, so the input face keeps its
      // surface.
      face.surface_cell = topology::SharedCell<geometry::Surface>(std::move(surface));
      out.push_back(std::move(face));
    }
    return out;
  }

  std::span<const topology::Face> faces_;
  const ShellEdit& edit_;
  std::uint32_t id_base_;
  double size_;
  std::vector<geometry::Surface> surfaces_;
  std::vector<bool> changed_;
  std::vector<VertexEntry> vertices_;
  std::vector<EdgeEntry> edges_;
  // Looked up only, never walked: the walk order lives in the vectors.
  std::unordered_map<const void*, std::size_t> vertex_index_;
  std::unordered_map<const void*, std::size_t> edge_index_;
  std::unordered_set<const void*> side_edges_;
  // parent_ is scratch space for the merging; root_ holds the final group of each vertex.
  std::vector<std::size_t> parent_;
  std::vector<std::size_t> root_;
  std::vector<GroupState> groups_;
  // Indexed by edge, while merged_ below is indexed by side-edge pair.
  std::vector<std::optional<topology::Edge>> rebuilt_;
  std::vector<topology::Edge> merged_;
};

}  // namespace

// Makes an edit that changes nothing, with its per-face lists at the length run() demands. Callers
// then fill in just the faces they want to change.
ShellEdit ShellEdit::for_faces(std::size_t n) {
  ShellEdit edit;
  edit.replacement_surfaces.resize(n);
  edit.moves.resize(n);
  edit.removed.assign(n, false);
  return edit;
}

std::expected<std::vector<topology::Face>, std::string> rebuild_shell(std::span<const topology::Face> faces,
                                                                      const ShellEdit& edit, std::uint32_t id_base,
                                                                      double size) {
  ShellRebuild rebuild(faces, edit, id_base, size);
  return rebuild.run();
}

}  // namespace lv::adapter
