/*
 * Names the faces of tool bodies and of bodies a feature has changed, and builds edge names out of
 * face names. A tool goes through name_tool_body, where a namer supplies the local part of each
 * name. A changed body goes through settle_body_names, which tries to manage with names and a few
 * keys and reads the full records when a face is new or that short reading fails. Both routes end
 * in number_pieces, which tells equal names apart by the snapped middles of their elements. Names
 * live in the body, so the caller must carry on with the returned handle.
 */
#include "core/part/regen/element_naming.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "core/part/regen/regen_values.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/core/sip_hash.hpp"

namespace lv::part {

namespace {

// Within this of a unit normal's component it points along an axis.
constexpr double kAxisComponent = 0.999999;
// Faces of a tool lie on a plane within this of it (mm, scaled by the
// tool's size below).
constexpr double kOnPlaneShare = 1e-7;

// Rounds to whole grid steps, so 2.0000004 and 2.0 both become 2000000 and compare equal. A NaN or
// infinite quotient counts as 0, since it has no integer value and a NaN would upset the ordering;
// a finite one beyond 64 bits is clamped.
std::int64_t snapped(double v) {
  const double q = std::round(v / kPieceOrderGrid);
  if (!std::isfinite(q)) return 0;
  return core::saturating_cast<std::int64_t>(q);
}

// The groups of two or more equal names among the non-empty ones, each
// its members in ascending order, the groups by name.
template <class Name>
std::vector<std::vector<std::size_t>> shared_name_groups(std::span<const Name> names) {
  const auto text = [&](std::size_t i) -> std::string_view { return names[i]; };
  std::vector<std::size_t> order;
  order.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!text(i).empty()) order.push_back(i);
  }
  // Stable: equal names keep their members ascending.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return text(a) < text(b); });
  std::vector<std::vector<std::size_t>> groups;
  // Equal names are now adjacent, so each pass takes one run and jumps past it. Names a, a, b give
  // a run of two, which is kept, and a run of one, which is dropped because a name held once needs
  // no number.
  for (std::size_t begin = 0; begin < order.size();) {
    std::size_t end = begin + 1;
    while (end < order.size() && text(order[end]) == text(order[begin])) ++end;
    if (end - begin >= 2) groups.emplace_back(order.begin() + static_cast<std::ptrdiff_t>(begin),
                                              order.begin() + static_cast<std::ptrdiff_t>(end));
    begin = end;
  }
  return groups;
}

// Gives each group of equal names its pieces' numbers, in place.
void number_pieces(std::vector<std::string>& names, std::span<const core::Point3> keys) {
  // New names are held back until the groups are done: name is a view into the names array, and
  // overwriting that member while the view is in use would change the text under it.
  std::vector<std::pair<std::size_t, std::string>> renamed;
  for (const std::vector<std::size_t>& members : shared_name_groups(std::span<const std::string>(names))) {
    const std::string_view name = names[members.front()];
    std::vector<core::Point3> member_keys;
    member_keys.reserve(members.size());
    for (const std::size_t m : members) member_keys.push_back(keys[m]);
    // The order holds positions within the group, not indices into names, hence the step through
    // members. With members 4, 7, 9 at x = 5, 1, 3 it is 1, 2, 0: element 7 gets #0, 9 gets #1 and
    // 4 gets #2.
    const std::vector<std::size_t> order = piece_order(member_keys);
    for (std::size_t k = 0; k < order.size(); ++k) {
      renamed.emplace_back(members[order[k]], fmt::format("{}{}{}", name, kPieceMark, k));
    }
  }
  for (auto& [i, name] : renamed) names[i] = std::move(name);
}

// Of a body whose every face has a name: the faces whose name another face
// shares, ascending, the only faces whose keys the settling reads (a face
// with a name of its own keeps it, and no face is new, so no face is named
// from its neighbours). None when a face has no name.
std::optional<std::vector<std::uint32_t>> faces_sharing_names(std::span<const std::optional<std::string>> names) {
  std::vector<std::string_view> texts;
  texts.reserve(names.size());
  for (const auto& name : names) {
    // An absent result and an empty list differ for the caller: the first sends it to the full
    // records, the second lets it return the body untouched.
    if (!name || name->empty()) return std::nullopt;
    texts.push_back(*name);
  }
  std::vector<std::uint32_t> out;
  for (const auto& members : shared_name_groups(std::span<const std::string_view>(texts))) {
    for (const std::size_t m : members) out.push_back(static_cast<std::uint32_t>(m));
  }
  // The groups come in name order, so their members are not yet ascending across groups.
  std::sort(out.begin(), out.end());
  return out;
}

std::string digest_text(std::string_view text) { return "~" + core::hash_text(core::text_hash(text)); }

// An edge with the same face on both sides, such as a cylinder's seam, makes no neighbour, and a
// face index beyond the list is ignored. Faces that meet in several edges are listed for each
// other once per edge, so a reader must drop repeats itself.
std::vector<std::vector<std::uint32_t>> face_neighbours(const adapter::ElementNames& names) {
  std::vector<std::vector<std::uint32_t>> out(names.faces.size());
  for (const adapter::NamedEdge& e : names.edges) {
    const auto [a, b] = e.faces;
    if (a == b || a >= out.size() || b >= out.size()) continue;
    out[a].push_back(b);
    out[b].push_back(a);
  }
  return out;
}

// The axis must be 0, 1 or 2, since it indexes the three letters directly.
std::string axis_word(std::size_t axis, bool positive) {
  static constexpr std::string_view kLetters = "xyz";
  return fmt::format("{}{}", positive ? '+' : '-', kLetters[axis]);
}

}  // namespace

std::vector<std::size_t> piece_order(std::span<const core::Point3> keys) {
  std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::size_t>> sorted;
  sorted.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // The index goes last, so points equal in all three snapped coordinates keep their given order
    // and the sort has no ties left.
    sorted.emplace_back(snapped(keys[i].x), snapped(keys[i].y), snapped(keys[i].z), i);
  }
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::size_t> out;
  out.reserve(sorted.size());
  for (const auto& entry : sorted) out.push_back(std::get<3>(entry));
  return out;
}

std::vector<std::string> edge_names(const adapter::ElementNames& names) {
  std::vector<std::string> out(names.edges.size());
  std::vector<core::Point3> keys(names.edges.size());
  for (std::size_t e = 0; e < names.edges.size(); ++e) {
    const auto [a, b] = names.edges[e].faces;
    keys[e] = names.edges[e].key;
    // An edge skipped here or below keeps its place with an empty name, so the result lines up
    // with names.edges. Empty names are passed over in the numbering too.
    if (a >= names.faces.size() || b >= names.faces.size()) continue;
    const auto& na = names.faces[a].name;
    const auto& nb = names.faces[b].name;
    if (!na || !nb || na->empty() || nb->empty()) continue;
    // Plain character order puts + before -, so an edge between f1:-x and f1:+y becomes
    // f1:+y|f1:-x whichever face is listed first.
    const bool swap = *nb < *na;
    out[e] = fmt::format("{}{}{}", swap ? *nb : *na, kEdgeMark, swap ? *na : *nb);
  }
  number_pieces(out, keys);
  return out;
}

// A fresh face looks only at neighbours that came in with names, never at another fresh face, so
// the order of visiting affects nothing but the counted fallback names.
std::optional<std::vector<std::optional<std::string>>> settled_face_names(const adapter::ElementNames& names,
                                                                          std::string_view scope,
                                                                          std::span<const BlendedEdge> blended) {
  const std::size_t n = names.faces.size();
  std::vector<std::string> settled(n);
  std::vector<bool> fresh(n, false);
  for (std::size_t f = 0; f < n; ++f) {
    if (names.faces[f].name && !names.faces[f].name->empty()) {
      settled[f] = *names.faces[f].name;
    } else {
      fresh[f] = true;
    }
  }
  const auto neighbours = face_neighbours(names);
  std::size_t numbered = 0;
  for (std::size_t f = 0; f < n; ++f) {
    if (!fresh[f]) continue;
    // The named faces beside it that the feature did not make.
    std::set<std::string> beside;
    for (const std::uint32_t g : neighbours[f]) {
      if (!fresh[g]) beside.insert(settled[g]);
    }
    std::optional<std::string> name;
    for (const BlendedEdge& e : blended) {
      // The first blended edge with both its faces beside this one wins, so the order of blended
      // matters where a face touches the faces of several.
      if (beside.contains(e.first) && beside.contains(e.second)) {
        const bool swap = e.second < e.first;
        name = fmt::format("{}({}{}{})", scope, swap ? e.second : e.first, kEdgeMark, swap ? e.first : e.second);
        break;
      }
    }
    if (!name && !beside.empty()) {
      // The set is sorted and holds each name once, so the joined text does not depend on the
      // order or number of the shared edges, and neither does its digest.
      std::string joined = fmt::format("{}", fmt::join(beside, "&"));
      if (joined.size() > kLongestNeighbourName) joined = digest_text(joined);
      name = fmt::format("{}({})", scope, joined);
    }
    if (!name) name = fmt::format("{}{}{}", scope, kScopeMark, numbered++);
    settled[f] = std::move(*name);
  }
  std::vector<core::Point3> keys(n);
  for (std::size_t f = 0; f < n; ++f) keys[f] = names.faces[f].key;
  // Old and new names are numbered together. A name held once stays as it is; f1:+x#0 shared by
  // two faces becomes f1:+x#0#0 and f1:+x#0#1.
  number_pieces(settled, keys);

  bool changed = false;
  std::vector<std::optional<std::string>> out(n);
  for (std::size_t f = 0; f < n; ++f) {
    // The comparison must come before the move below, which gives up the text of settled[f].
    changed = changed || !names.faces[f].name || *names.faces[f].name != settled[f];
    out[f] = std::move(settled[f]);
  }
  if (!changed) return std::nullopt;
  return out;
}

std::expected<api::BodyHandle, std::string> settle_body_names(const interface::Modeler& modeler,
                                                              const api::BodyHandle& body, std::string_view scope,
                                                              std::span<const BlendedEdge> blended) {
  if (modeler.mesh_only_reason(body)) return body;
  // A feature leaves most faces of a large body as they were: their names
  // alone are read, and the points of the faces sharing a name, unless a
  // face is new (it is named from its neighbours, which takes the edges).
  std::optional<adapter::ElementNames> names;
  if (auto given = modeler.face_names(body)) {
    if (const auto shared = faces_sharing_names(*given)) {
      if (shared->empty()) return body;  // every face keeps its name
      // Keys are matched to faces by position in shared, so a differing count is of no use; names
      // then stays empty and the full reading below takes over.
      if (auto keys = modeler.face_keys(body, *shared); keys && keys->size() == shared->size()) {
        names.emplace();
        names->faces.resize(given->size());
        // Faces with a name of their own keep a default key and no edges are filled in. That is
        // enough, because keys matter only for shared names and edges only for fresh faces.
        for (std::size_t f = 0; f < given->size(); ++f) names->faces[f].name = std::move((*given)[f]);
        for (std::size_t k = 0; k < shared->size(); ++k) names->faces[(*shared)[k]].key = (*keys)[k];
      }
    }
  }
  if (!names) {
    auto all = modeler.element_names(body);
    if (!all) return body;
    names = std::move(*all);
  }
  const auto settled = settled_face_names(*names, scope, blended);
  if (!settled) return body;
  auto renamed = modeler.name_faces(body, *settled);
  if (!renamed) return std::unexpected(kernel_error_text(renamed.error()));
  return std::move(*renamed);
}

ToolFaceNamer box_face_namer() {
  return [](const adapter::ElementNames& names) {
    std::vector<std::string> out(names.faces.size());
    for (std::size_t f = 0; f < out.size(); ++f) {
      out[f] = fmt::format("{}", f);
      if (!names.faces[f].normal) continue;
      const core::Vector3 n = *names.faces[f].normal;
      for (std::size_t a = 0; a < 3; ++a) {
        // A unit normal can pass the limit in one component at most. The limit allows a tilt of
        // about 0.08 degrees; a face tilted further keeps its number.
        if (std::fabs(n[a]) > kAxisComponent) out[f] = axis_word(a, n[a] > 0.0);
      }
    }
    return out;
  };
}

ToolFaceNamer axial_face_namer(core::Vector3 axis) {
  return [axis](const adapter::ElementNames& names) {
    std::vector<std::string> out(names.faces.size());
    for (std::size_t f = 0; f < out.size(); ++f) {
      out[f] = "side";
      if (!names.faces[f].normal) continue;
      // The axis must have unit length, as the dot product is held against a limit just under 1:
      // with length 2, a normal 45 degrees off would count as an end.
      const double along = core::dot(*names.faces[f].normal, axis);
      if (std::fabs(along) > kAxisComponent) out[f] = along > 0.0 ? "end" : "start";
    }
    return out;
  };
}

ToolFaceNamer swept_face_namer(core::Point3 origin, core::Vector3 normal, double start, std::optional<double> end,
                               FaceSideRule side_of) {
  return [=](const adapter::ElementNames& names) {
    double size = 1.0;
    for (const auto& face : names.faces) size = std::max(size, core::magnitude(face.key - origin));
    // The tolerance grows with the farthest face middle: at 100 mm it is 100 * 1e-7 + 1e-9 =
    // 0.000010001 mm. Since size starts at 1, a tiny tool still gets about 1e-7 mm.
    const double reach = kOnPlaneShare * size + 1e-9;
    std::vector<std::vector<core::Point3>> edge_middles(names.faces.size());
    for (const adapter::NamedEdge& e : names.edges) {
      for (const std::uint32_t f : {e.faces[0], e.faces[1]}) {
        if (f < edge_middles.size()) edge_middles[f].push_back(e.key);
      }
    }
    std::vector<std::string> out(names.faces.size());
    for (std::size_t f = 0; f < out.size(); ++f) {
      out[f] = "side";
      const adapter::NamedFace& face = names.faces[f];
      if (face.normal && std::fabs(core::dot(*face.normal, normal)) > kAxisComponent) {
        // A planar face across the sweep: its middle lies in its plane.
        const double at = core::dot(face.key - origin, normal);
        // The start is tested first, so it wins if both offsets are within reach. A face across
        // the sweep at neither offset goes on to the side rule.
        if (std::fabs(at - start) <= reach) {
          out[f] = "start";
          continue;
        }
        if (end && std::fabs(at - *end) <= reach) {
          out[f] = "end";
          continue;
        }
      }
      if (side_of) {
        if (auto id = side_of(edge_middles[f])) out[f] = fmt::format("side{}{}", kScopeMark, *id);
      }
    }
    return out;
  };
}

std::expected<api::BodyHandle, std::string> name_tool_body(const interface::Modeler& modeler,
                                                           const api::BodyHandle& body, std::string_view scope,
                                                           const ToolFaceNamer& namer) {
  if (modeler.mesh_only_reason(body)) return body;
  auto names = modeler.element_names(body);
  if (!names) return body;
  std::vector<std::string> local;
  if (namer) local = namer(*names);
  // A namer may return too few names, or be empty: the missing ones become empty here and take the
  // face's number below. Surplus names are cut off.
  local.resize(names->faces.size());
  std::vector<std::string> full(names->faces.size());
  std::vector<core::Point3> keys(names->faces.size());
  for (std::size_t f = 0; f < full.size(); ++f) {
    full[f] = fmt::format("{}{}{}", scope, kScopeMark, local[f].empty() ? fmt::format("{}", f) : local[f]);
    keys[f] = names->faces[f].key;
  }
  // Two side faces in scope f2 both read f2:side until this step makes them f2:side#0 and
  // f2:side#1.
  number_pieces(full, keys);
  std::vector<std::optional<std::string>> given(full.begin(), full.end());
  auto named = modeler.name_faces(body, given);
  if (!named) return std::unexpected(kernel_error_text(named.error()));
  return std::move(*named);
}

}  // namespace lv::part
