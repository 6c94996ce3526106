/*
 * Takes chosen faces out of a solid's shells and closes the gap, trying loop removal before any
 * neighbour is extended. delete_faces turns the ids into one flag per face, and each strategy
 * reads that selection next to the face table and the shells, building new shells and leaving its
 * input alone. When loop removal finds nothing, a Classifier decides how each selected face can
 * vanish, and its answers become ShellEdit records for rebuild_shells. If that fails too, the
 * selection is widened and loop removal runs once more. Face ids run over the shells in order, so
 * table and shells must describe the same body.
 */
#include "kernel/adapter/delete_faces.hpp"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kernel/adapter/edge_classification.hpp"
#include "kernel/adapter/edited_solid.hpp"
#include "kernel/adapter/face_edits.hpp"
#include "kernel/adapter/face_sampling.hpp"
#include "kernel/adapter/shell_rebuild.hpp"
#include "kernel/api/crash_guard.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/meshing/solid_box.hpp"
#include "kernel/topology/face_lineage.hpp"
#include "kernel/topology/body.hpp"

namespace lv::adapter {
namespace {

constexpr std::string_view kDeleteLabel = "delete";
// Points per side edge when two pairings of a strip are ranked by length.
constexpr std::size_t kSideLengthSteps = 8;

api::KernelError rejected(std::string message) {
  return api::KernelError{std::move(message), std::nullopt, api::KernelErrorKind::RejectedEditRequest};
}

// One way to read a selected face as a blend: its two side edges (uses as
// the face's loop holds them) and its cross edges.
struct BlendCandidate {
  topology::Edge side_a;
  topology::Edge side_b;
  std::vector<topology::Edge> cross;
};

// Either enclosed is true and candidates is empty, or candidates holds one or two readings with
// the favoured one first. delete_and_heal relies on this: it indexes candidates without a check
// once it has dealt with enclosed faces.
struct ClassifiedFace {
  std::uint32_t face = 0;
  bool enclosed = false;
  std::vector<BlendCandidate> candidates;
};

// Sums straight chords between sample points, so a curved edge comes out slightly short. That is
// enough here, since the value only ranks two pairings against each other.
double edge_length(const topology::Edge& edge) {
  const auto points = meshing::edge_sample_points(edge, kSideLengthSteps);
  double length = 0.0;
  for (std::size_t i = 1; i < points.size(); ++i) length += core::distance(points[i - 1], points[i]);
  return length;
}

// Holds references to the table and the selection, so both must outlive it. The edge classes are
// worked out once in the constructor and shared by all classify calls.
class Classifier {
 public:
  Classifier(const FaceTable& table, const FaceSelection& selection)
      : table_(table), selection_(selection), classes_(classify_edges(table)) {}

  // Tries the enclosed reading first, then the strip or ring reading, and returns an error when
  // none fits. An edge absent from the table throws, because the table is expected to cover each
  // edge of its own faces.
  std::expected<ClassifiedFace, api::KernelError> classify(std::uint32_t f) const {
    const topology::Face& face = table_.faces.at(f);
    ClassifiedFace out{f, false, {}};
    std::size_t edge_count = 0;
    bool enclosed = true;
    for (const topology::Wire& wire : face.boundaries) {
      for (const topology::Edge& e : wire.edges) {
        ++edge_count;
        const auto it = table_.edge_index.find(e.identity());
        if (it == table_.edge_index.end()) throw core::KernelFault("delete: an edge of a face is not in the face table");
        // One unselected face across any edge is enough to rule out enclosure. The face itself is
        // skipped, so a seam that only this face uses does not count against it.
        for (const std::uint32_t g : table_.edge_faces.at(it->second)) {
          if (g != f && !selected(g)) enclosed = false;
        }
      }
    }
    if (enclosed) {
      out.enclosed = true;
      return out;
    }
    const auto& loops = face.boundaries;
    if (loops.size() == 1 && loops[0].edges.size() == 4) {
      std::vector<std::pair<BlendCandidate, bool>> accepted;  // candidate, preferred
      std::vector<double> lengths;
      // Opposite edges of the four-sided loop are paired as sides. k = 0 gives sides 0 and 2 with
      // cross edges 1 and 3; k = 1 gives sides 1 and 3 with cross edges 2 and 0, the last from (1
      // + 3) % 4.
      for (std::size_t k = 0; k < 2; ++k) {
        const auto& e = loops[0].edges;
        BlendCandidate c{e[k], e[k + 2], {e[k + 1], e[(k + 3) % 4]}};
        if (!strip_accepted(f, c)) continue;
        // A fillet normally runs smoothly into its neighbours along the sides and meets something
        // sharply at an end. If the cross edges were all tangent as well, tangency could not tell
        // the two pairings apart.
        const bool preferred =
            edge_is_tangent(table_, classes_, c.side_a) && edge_is_tangent(table_, classes_, c.side_b) &&
            std::any_of(c.cross.begin(), c.cross.end(),
                        [&](const topology::Edge& x) { return !edge_is_tangent(table_, classes_, x); });
        lengths.push_back(edge_length(c.side_a) + edge_length(c.side_b));
        accepted.emplace_back(std::move(c), preferred);
      }
      if (accepted.size() == 2) {
        const bool first = accepted[0].second;
        const bool second = accepted[1].second;
        // A preferred pairing goes first; on a tie the one with longer sides does, as a strip is
        // usually longer than it is wide. With neither preferred and lengths 2 and 20, the second
        // moves to the front. Equal lengths keep loop order. lengths is not swapped along, so it
        // must not be read after this.
        if ((second && !first) || (second == first && lengths[1] > lengths[0])) std::swap(accepted[0], accepted[1]);
      }
      for (auto& [c, preferred] : accepted) out.candidates.push_back(std::move(c));
      if (!out.candidates.empty()) return out;
    } else if (loops.size() == 2 && loops[0].edges.size() == 1 && loops[1].edges.size() == 1) {
      // Two loops of one edge each, such as a fillet around a circular rim. There are no cross
      // edges, so healing has no end vertices to merge.
      BlendCandidate ring{loops[0].edges[0], loops[1].edges[0], {}};
      if (ring_accepted(f, ring)) {
        out.candidates.push_back(std::move(ring));
        return out;
      }
    }
    return std::unexpected(api::KernelError::invalid(fmt::format(
        "face {} is not a blend strip or a feature face ({} loop(s), {} edge(s)); select fillets/chamfers (4-sided "
        "strips), or every face of a hole, boss or pocket",
        f, loops.size(), edge_count)));
  }

 private:
  // An id past the end of the flags counts as not selected, so a short selection is accepted.
  bool selected(std::uint32_t f) const { return f < selection_.size() && selection_[f]; }

  // Both tangent, or neither and of one defined convexity.
  bool matching_sides(const topology::Edge& a, const topology::Edge& b) const {
    const bool ta = edge_is_tangent(table_, classes_, a);
    const bool tb = edge_is_tangent(table_, classes_, b);
    if (ta && tb) return true;
    if (ta || tb) return false;
    // Undefined has to be excluded by hand: two undefined edges would compare equal and pass as
    // matching. A chamfer on an outer corner has two convex sides and is accepted; one convex and
    // one concave side is not.
    const Convexity ca = edge_convexity(table_, classes_, a);
    return ca != Convexity::Undefined && ca == edge_convexity(table_, classes_, b);
  }

  // Checks that two different, unselected faces lie across the sides, since those are the faces
  // extended until they meet. face_across returns f itself when no other face uses the edge, which
  // is why results are compared with f.
  bool strip_accepted(std::uint32_t f, const BlendCandidate& c) const {
    if (c.side_a.same(c.side_b)) return false;
    const std::uint32_t ua = face_across(table_, f, c.side_a);
    const std::uint32_t ub = face_across(table_, f, c.side_b);
    if (ua == f || selected(ua)) return false;
    if (ub != f && selected(ub)) return false;
    // With the same face on both sides there are no two neighbours to intersect.
    if (ua == ub) return false;
    if (!matching_sides(c.side_a, c.side_b)) return false;
    for (const topology::Edge& x : c.cross) {
      const std::uint32_t ux = face_across(table_, f, x);
      // A face that stays and borders an end of the strip must be a third face. If it were also a
      // side neighbour, it would have to be both extended and cut at the same place.
      if (ux != f && !selected(ux) && (ux == ua || ux == ub)) return false;
    }
    return true;
  }

  // The same neighbour rules as for a strip, without the cross edge test because a ring has none.
  bool ring_accepted(std::uint32_t f, const BlendCandidate& c) const {
    const std::uint32_t u1 = face_across(table_, f, c.side_a);
    const std::uint32_t u2 = face_across(table_, f, c.side_b);
    if (u1 == f || selected(u1)) return false;
    if (u2 != f && selected(u2)) return false;
    return u1 != u2 && matching_sides(c.side_a, c.side_b);
  }

  const FaceTable& table_;
  const FaceSelection& selection_;
  std::vector<EdgeClass> classes_;
};

std::size_t count_selected(const FaceSelection& selection) {
  return static_cast<std::size_t>(std::count(selection.begin(), selection.end(), true));
}

}  // namespace

std::vector<std::uint32_t> sorted_face_ids(const FaceSelection& selection) {
  std::vector<std::uint32_t> ids;
  for (std::size_t i = 0; i < selection.size(); ++i) {
    if (selection[i]) ids.push_back(static_cast<std::uint32_t>(i));
  }
  return ids;
}

api::KernelError error_with_hint(api::KernelError error, std::string hint) {
  error.hint = std::move(hint);
  return error;
}

// Works in two passes: the first records which loops go and gives up before anything is built, the
// second copies the shells without them. For a hole through a plate, the top and bottom faces each
// lose the inner loop whose edges all border the selected wall. None tells the caller to try the
// next strategy and carries no reason.
std::optional<api::BodyHandle> remove_enclosed_loops(const std::vector<topology::Shell>& shells,
                                                     const FaceTable& table, const FaceSelection& selection) {
  const auto selected = [&](std::uint32_t f) { return f < selection.size() && selection[f]; };
  // Face id to the positions of the loops it loses.
  std::map<std::uint32_t, std::vector<std::size_t>> removed_loops;
  for (std::uint32_t f = 0; f < table.faces.size(); ++f) {
    if (selected(f)) continue;
    const auto& loops = table.faces[f].boundaries;
    for (std::size_t li = 0; li < loops.size(); ++li) {
      std::size_t touching = 0;
      for (const topology::Edge& e : loops[li].edges) {
        const auto it = table.edge_index.find(e.identity());
        if (it == table.edge_index.end()) continue;
        const auto& adjacent = table.edge_faces.at(it->second);
        if (std::any_of(adjacent.begin(), adjacent.end(), selected)) ++touching;
      }
      // A loop clear of the selection stays. A loop without edges also has touching == 0, so the
      // second test keeps it from being skipped; it falls through and is dropped, or ends the
      // attempt if it is the outer loop.
      if (touching == 0 && !loops[li].edges.empty()) continue;
      // With 2 of 4 edges on the selection, dropping the loop would open the face along the other
      // two, so the whole attempt ends.
      if (touching < loops[li].edges.size()) return std::nullopt;
      // Loop 0 is taken as the outer boundary; without it the face would have no limit.
      if (li == 0) return std::nullopt;
      removed_loops[f].push_back(li);
    }
  }
  if (removed_loops.empty()) return std::nullopt;
  std::vector<topology::Shell> rebuilt;
  // Must count in the order the table numbered its faces, shell after shell. It advances for
  // skipped faces too, otherwise later faces would be matched with the wrong loops.
  std::uint32_t id = 0;
  for (const topology::Shell& shell : shells) {
    topology::Shell out;
    for (const topology::Face& face : shell.faces) {
      const std::uint32_t f = id++;
      if (selected(f)) continue;
      const auto it = removed_loops.find(f);
      if (it == removed_loops.end()) {
        out.faces.push_back(face);
        continue;
      }
      topology::Face kept = face;
      kept.boundaries.clear();
      for (std::size_t li = 0; li < face.boundaries.size(); ++li) {
        if (std::find(it->second.begin(), it->second.end(), li) == it->second.end()) {
          kept.boundaries.push_back(face.boundaries[li]);
        }
      }
      // The changed face gets a new cell made from its surface instead of the cell that came with
      // the copy.
      kept.surface_cell = topology::SharedCell<geometry::Surface>(face.surface());
      out.faces.push_back(std::move(kept));
    }
    if (out.faces.empty()) return std::nullopt;
    rebuilt.push_back(std::move(out));
  }
  auto body = finish_direct_edit(std::move(rebuilt), kDeleteLabel);
  if (!body) return std::nullopt;
  return std::move(*body);
}

// Fails at once if a selected face cannot be classified, because healing needs a reading for each
// of them. After that, each attempt builds its records from scratch, as rebuild_shells takes them
// by move.
std::expected<api::BodyHandle, api::KernelError> delete_and_heal(const std::vector<topology::Shell>& shells,
                                                                 const FaceTable& table,
                                                                 const FaceSelection& selection, double size) {
  const Classifier classifier(table, selection);
  std::vector<ClassifiedFace> classified;
  for (const std::uint32_t f : sorted_face_ids(selection)) {
    auto c = classifier.classify(f);
    if (!c) return std::unexpected(c.error());
    classified.push_back(std::move(*c));
  }
  const bool two = std::any_of(classified.begin(), classified.end(),
                               [](const ClassifiedFace& c) { return c.candidates.size() == 2; });
  // The second attempt switches all faces with two readings together. A face with one reading uses
  // it both times, through the min below: for attempt 1 and one candidate the index is min(1, 0) =
  // 0.
  const std::size_t attempts = two ? 2 : 1;
  std::optional<api::KernelError> latest;
  for (std::size_t attempt = 0; attempt < attempts; ++attempt) {
    std::map<std::uint64_t, ShellEdit> records;
    for (const ClassifiedFace& c : classified) {
      const auto [shell, position] = table.locations.at(c.face);
      auto [it, fresh] = records.try_emplace(shell);
      if (fresh) it->second = ShellEdit::for_faces(shells.at(shell).faces.size());
      ShellEdit& edit = it->second;
      edit.removed.at(position) = true;
      if (c.enclosed) {
        // An enclosed face shrinks to a point. Chaining the start vertices of its edge uses,
        // across all its loops, links them into one group: four vertices give three pairs. A face
        // with a single edge use adds no pair.
        std::vector<topology::Vertex> walk;
        for (const topology::Wire& wire : table.faces.at(c.face).boundaries) {
          for (const topology::Edge& use : wire.edges) walk.push_back(use.front());
        }
        for (std::size_t k = 1; k < walk.size(); ++k) edit.merge_pairs.emplace_back(walk[k - 1], walk[k]);
        continue;
      }
      const BlendCandidate& blend = c.candidates[std::min(attempt, c.candidates.size() - 1)];
      // Merging the two ends of each cross edge collapses the strip's width, so its sides can
      // become one edge. The flag below is true when the two side uses are stored with opposite
      // orientations.
      for (const topology::Edge& x : blend.cross) edit.merge_pairs.emplace_back(x.front(), x.back());
      edit.side_edge_pairs.push_back({blend.side_a, blend.side_b, blend.side_a.orientation != blend.side_b.orientation});
    }
    auto body = rebuild_shells(shells, table.locations, std::move(records), size, kDeleteLabel);
    if (body) return body;
    latest = std::move(body.error());
  }
  // There is at least one attempt and each failed one stores its error, so latest holds a value
  // here.
  return std::unexpected(std::move(*latest));
}

// Joins unselected faces that share an edge with a union-find, then adds all but the largest group
// in each shell the selection touches. If one selected face splits a shell into groups of 6 and 3,
// the 3 join it and the selection grows to 4.
FaceSelection expand_selection(const FaceTable& table, const FaceSelection& selection) {
  const std::size_t n = table.faces.size();
  const auto selected = [&](std::uint32_t f) { return f < selection.size() && selection[f]; };
  std::vector<std::uint32_t> parent(n);
  for (std::uint32_t i = 0; i < n; ++i) parent[i] = i;
  const auto find = [&](std::uint32_t i) {
    while (parent[i] != i) {
      parent[i] = parent[parent[i]];
      i = parent[i];
    }
    return i;
  };
  for (const auto& faces : table.edge_faces) {
    // Only an edge with exactly two faces, both staying, links them; linking through a selected
    // face would hide the cut.
    if (faces.size() != 2 || selected(faces[0]) || selected(faces[1])) continue;
    const std::uint32_t a = find(faces[0]);
    const std::uint32_t b = find(faces[1]);
    // The smaller id becomes the root, which keeps the group order below, and so the choice on a
    // tie, independent of edge order.
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  }
  std::set<std::uint64_t> shells;
  for (std::uint32_t f = 0; f < n; ++f) {
    if (selected(f)) shells.insert(table.locations[f].first);
  }
  FaceSelection out = selection;
  out.resize(n, false);
  for (const std::uint64_t s : shells) {
    // Root to its unselected faces of this shell; roots ascending.
    std::map<std::uint32_t, std::vector<std::uint32_t>> groups;
    for (std::uint32_t f = 0; f < n; ++f) {
      if (table.locations[f].first == s && !selected(f)) groups[find(f)].push_back(f);
    }
    // A single group means nothing was cut off, and no group means the whole shell is selected.
    if (groups.size() < 2) continue;
    auto largest = groups.begin();
    for (auto it = groups.begin(); it != groups.end(); ++it) {
      // Size is the number of faces, not their area. The strict comparison keeps the group with
      // the lowest root on a tie.
      if (it->second.size() > largest->second.size()) largest = it;
    }
    for (auto it = groups.begin(); it != groups.end(); ++it) {
      if (it == largest) continue;
      for (const std::uint32_t f : it->second) out[f] = true;
    }
  }
  return out;
}

std::expected<DeleteResult, api::KernelError> delete_faces(const api::BodyHandle& body,
                                                           std::span<const std::uint32_t> face_ids) {
  const auto solid = topology::solid_of(body);
  if (!solid) return std::unexpected(solid.error());
  if (face_ids.empty()) return std::unexpected(rejected("delete: no faces selected"));
  return api::run_guarded(kDeleteFacesLabel, [&]() -> std::expected<DeleteResult, api::KernelError> {
    const std::vector<topology::Shell>& shells = (*solid)->boundaries;
    const double size = shells_size(shells);
    const FaceTable table = face_lookup_table(shells);
    // Only the check is used here, the grouping itself is dropped. It has to come before the flags
    // are set by id below.
    if (auto checked = group_faces_by_shell(table, face_ids); !checked) return std::unexpected(checked.error());
    FaceSelection selection(table.faces.size(), false);
    for (const std::uint32_t id : face_ids) selection.at(id) = true;
    // Counts flags rather than ids, so repeated ids cannot make a partial selection look complete.
    if (count_selected(selection) >= table.faces.size()) {
      return std::unexpected(rejected("delete: cannot remove every face of the body"));
    }
    // The faces that stay (and those extended to heal the gap) keep their
    // faces' attributes.
    const topology::Solid* const input[] = {*solid};
    const auto carried = [&](const api::BodyHandle& made) { return topology::with_carried_face_attributes(made, input); };
    if (auto removed = remove_enclosed_loops(shells, table, selection)) {
      return DeleteResult{sorted_face_ids(selection), carried(*removed)};
    }
    auto healed = delete_and_heal(shells, table, selection, size);
    if (healed) return DeleteResult{sorted_face_ids(selection), carried(*healed), true};
    const FaceSelection expanded = expand_selection(table, selection);
    const std::size_t count = count_selected(expanded);
    // Widening is worth a try only if it added faces and still leaves at least one. Healing is not
    // repeated on the wider selection.
    if (count > count_selected(selection) && count < table.faces.size()) {
      if (auto removed = remove_enclosed_loops(shells, table, expanded)) {
        return DeleteResult{sorted_face_ids(expanded), carried(*removed)};
      }
    }
    // Names the faces the caller selected, not the widened set, and gives the cause from healing,
    // the one strategy that reports a reason.
    return std::unexpected(error_with_hint(
        api::KernelError::invalid(fmt::format("cannot delete and heal face(s) [{}]: {}",
                                              fmt::join(sorted_face_ids(selection), ", "), healed.error().message)),
        std::string(kDeleteFailureHint)));
  });
}

}  // namespace lv::adapter
