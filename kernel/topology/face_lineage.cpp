#include "kernel/topology/face_lineage.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>

#include "kernel/core/fault.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/topology/body.hpp"

namespace lv::topology {

namespace {

// One input face: the input it belongs to and the face.
struct InputFace {
  std::size_t input = 0;
  const Face* face = nullptr;
};

struct FaceBox {
  core::Point3 min{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::infinity()};
  core::Point3 max{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()};
  void add(core::Point3 p) {
    for (std::size_t a = 0; a < 3; ++a) {
      if (!std::isfinite(p[a])) return;
    }
    for (std::size_t a = 0; a < 3; ++a) {
      min[a] = std::min(min[a], p[a]);
      max[a] = std::max(max[a], p[a]);
    }
  }
  [[nodiscard]] bool empty() const { return !(min.x <= max.x); }
  [[nodiscard]] core::Point3 centre() const {
    return {(min.x + max.x) / 2.0, (min.y + max.y) / 2.0, (min.z + max.z) / 2.0};
  }
};

FaceBox face_box(const Face& face) {
  FaceBox box;
  for (const Wire& wire : face.boundaries) {
    for (const Edge& edge : wire.edges) {
      box.add(edge.vertices[0].point());
      box.add(edge_middle(edge));
    }
  }
  return box;
}

// Of several input faces on the result face's surface, the one whose box
// holds the result face's middle, the nearest middle first: a piece lies
// inside the face it was cut from.
const InputFace* nearest_by_box(const Face& face, std::span<const InputFace* const> candidates) {
  const FaceBox box = face_box(face);
  if (box.empty()) return candidates.front();
  const core::Point3 c = box.centre();
  const InputFace* best = nullptr;
  double best_distance = 0.0;
  bool best_holds = false;
  for (const InputFace* candidate : candidates) {
    const FaceBox other = face_box(*candidate->face);
    if (other.empty()) continue;
    const double reach = 1e-6 * std::max(1.0, core::distance(other.min, other.max));
    bool holds = true;
    for (std::size_t a = 0; a < 3; ++a) holds = holds && c[a] >= other.min[a] - reach && c[a] <= other.max[a] + reach;
    const double d = core::distance(c, other.centre());
    // The first of equals wins, so the answer follows the inputs' order.
    if (best == nullptr || (holds && !best_holds) || (holds == best_holds && d < best_distance)) {
      best = candidate;
      best_distance = d;
      best_holds = holds;
    }
  }
  return best != nullptr ? best : candidates.front();
}

std::size_t face_count(const Solid& solid) {
  std::size_t n = 0;
  for (const Shell& shell : solid.boundaries) n += shell.faces.size();
  return n;
}

}  // namespace

// The curve's point at the middle of its parameter range (none where the
// range is unbounded), as its cell keeps it: every feature names the faces
// of the body it changed by their edges' middles, and a body cut again
// keeps most of its edges' cells.
namespace face_lineage_impl {
inline constexpr CellMeasure<std::optional<core::Point3>> kCurveMiddle{};
}  // namespace face_lineage_impl

core::Point3 edge_middle(const Edge& edge) {
  const std::optional<core::Point3> middle = edge.curve_cell.measure(face_lineage_impl::kCurveMiddle, 0, [&] {
    return edge.curve_cell.with([](const geometry::Curve& curve) -> std::optional<core::Point3> {
      const geometry::ParameterRange range = geometry::curve_parameter_range(curve);
      using Kind = geometry::ParameterBound::Kind;
      if (range.first.kind == Kind::Unbounded || range.second.kind == Kind::Unbounded) return std::nullopt;
      return geometry::curve_subs(curve, (range.first.value + range.second.value) / 2.0);
    });
  });
  return middle ? *middle : edge.vertices[0].point();
}

std::optional<core::Point3> face_middle(const Face& face) {
  const FaceBox box = face_box(face);
  if (box.empty()) return std::nullopt;
  return box.centre();
}

namespace {
constexpr const char* kEdgeMiddlesFault = "face middle: the edge middles given are not the face's";
}  // namespace

std::optional<core::Point3> face_middle(const Face& face, std::span<const core::Point3> edge_middles) {
  FaceBox box;
  std::size_t k = 0;
  for (const Wire& wire : face.boundaries) {
    for (const Edge& edge : wire.edges) {
      if (k >= edge_middles.size()) throw core::KernelFault(kEdgeMiddlesFault);
      box.add(edge.vertices[0].point());
      box.add(edge_middles[k++]);
    }
  }
  if (k != edge_middles.size()) throw core::KernelFault(kEdgeMiddlesFault);
  if (box.empty()) return std::nullopt;
  return box.centre();
}

namespace {

// Whether the solid's faces carry first, first + 1, ... in shell and face
// order, its face attributes name only those numbers (and no name without
// a value), and its allocator goes on just past them: what numbering it
// would give.
bool numbered_from(const Solid& solid, StableId first) {
  StableId next = first;
  for (const Shell& shell : solid.boundaries) {
    for (const Face& face : shell.faces) {
      if (face.id != next) return false;
      ++next;
    }
  }
  if (solid.id_allocator.next != next) return false;
  for (const auto& [name, attribute] : solid.attributes.faces.attrs) {
    if (attribute.values.empty()) return false;
    if (attribute.values.begin()->first < first || attribute.values.rbegin()->first >= next) return false;
  }
  return true;
}

}  // namespace

NumberedInputs numbered_inputs(std::span<const Solid* const> solids) {
  NumberedInputs out;
  out.solids.reserve(solids.size());
  // Reserved for all, so that the pointers into it stay where they are.
  out.copies.reserve(solids.size());
  StableId next = 1;
  for (const Solid* solid : solids) {
    const StableId first = next;
    next += face_count(*solid);
    if (numbered_from(*solid, first)) {
      out.solids.push_back(solid);
      continue;
    }
    Solid copy = *solid;
    ElementAttributes faces;
    StableId id = first;
    for (Shell& shell : copy.boundaries) {
      for (Face& face : shell.faces) {
        const StableId old = face.id;
        face.id = id++;
        if (old == 0) continue;
        for (const auto& [name, attribute] : solid->attributes.faces.attrs) {
          const auto it = attribute.values.find(old);
          if (it != attribute.values.end()) faces.attrs[name].values.emplace(face.id, it->second);
        }
      }
    }
    copy.attributes.faces = std::move(faces);
    copy.id_allocator.next = next;
    out.copies.push_back(std::move(copy));
    out.solids.push_back(&out.copies.back());
  }
  return out;
}

void carry_face_attributes(Solid& result, std::span<const Solid* const> inputs) {
  // The input faces by id; an id two faces carry names neither.
  std::unordered_map<StableId, std::optional<InputFace>> by_id;
  std::vector<InputFace> all;
  std::size_t input_faces = 0;
  for (const Solid* input : inputs) input_faces += face_count(*input);
  by_id.reserve(input_faces);
  all.reserve(input_faces);
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    for (const Shell& shell : inputs[k]->boundaries) {
      for (const Face& face : shell.faces) {
        all.push_back({k, &face});
        if (face.id == 0) continue;
        const auto [it, fresh] = by_id.try_emplace(face.id, InputFace{k, &face});
        if (!fresh) it->second.reset();
      }
    }
  }

  std::vector<std::optional<InputFace>> sources;
  sources.reserve(face_count(result));
  std::vector<std::size_t> unknown;
  for (const Shell& shell : result.boundaries) {
    for (const Face& face : shell.faces) {
      const auto it = face.id == 0 ? by_id.end() : by_id.find(face.id);
      if (it == by_id.end() || !it->second) unknown.push_back(sources.size());
      sources.push_back(it == by_id.end() ? std::nullopt : it->second);
    }
  }

  if (!unknown.empty() && !all.empty()) {
    // Faces that carry no known id: matched by their surface. Ordered by
    // digest and then input order, so that candidates come in input order.
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<const InputFace*>> by_surface;
    for (const InputFace& f : all) {
      const geometry::WideDigest d = f.face->surface_cell.digest();
      by_surface[{d.low, d.high}].push_back(&f);
    }
    std::vector<const Face*> flat;
    for (const Shell& shell : result.boundaries) {
      for (const Face& face : shell.faces) flat.push_back(&face);
    }
    for (const std::size_t i : unknown) {
      const geometry::WideDigest d = flat[i]->surface_cell.digest();
      const auto it = by_surface.find({d.low, d.high});
      if (it == by_surface.end()) continue;
      sources[i] = it->second.size() == 1 ? *it->second.front() : *nearest_by_box(*flat[i], it->second);
    }
  }

  ElementAttributes faces;
  StableId next = 1;
  std::size_t i = 0;
  for (Shell& shell : result.boundaries) {
    for (Face& face : shell.faces) {
      face.id = next++;
      const std::optional<InputFace>& source = sources[i++];
      if (!source || source->face->id == 0) continue;
      for (const auto& [name, attribute] : inputs[source->input]->attributes.faces.attrs) {
        const auto value = attribute.values.find(source->face->id);
        if (value == attribute.values.end()) continue;
        // The numbers rise face by face: each goes at the table's end.
        auto& values = faces.attrs[name].values;
        values.emplace_hint(values.end(), face.id, value->second);
      }
    }
  }
  result.attributes.faces = std::move(faces);
  result.id_allocator.next = next;
}

api::BodyHandle with_carried_face_attributes(const api::BodyHandle& result, std::span<const Solid* const> inputs) {
  const auto* body = result.as<SolidBody>();
  if (body == nullptr) return result;
  Solid solid = body->solid;
  carry_face_attributes(solid, inputs);
  api::BodyHandle out = api::BodyHandle::make<SolidBody>(std::move(solid));
  out.as<SolidBody>()->memo.adopt(body->memo);
  return out;
}

}  // namespace lv::topology
