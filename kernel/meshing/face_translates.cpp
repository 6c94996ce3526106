#include "kernel/meshing/face_translates.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>

#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/geometry_hash.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/topology/shell_check.hpp"

namespace lv::meshing {

// Named, not anonymous: the module's sources are also built as one unit.
namespace face_translates_impl {

// What a face's mesh is made of, less its reference point (its first
// wire's first vertex): the values that must agree exactly (surface kind,
// orientations, counts, knots) and the coordinates that must agree within
// the share.
struct Shape {
  std::vector<std::uint64_t> exact;
  std::vector<double> relative;
  core::Point3 reference;
  // The largest coordinate of the reference point and of the relative
  // values: the size the share is taken of.
  double size = 0.0;
};

void put(std::vector<std::uint64_t>& out, double d) { out.push_back(std::bit_cast<std::uint64_t>(d)); }

void put_relative(Shape& shape, const core::Point3& p) {
  shape.relative.push_back(p.x - shape.reference.x);
  shape.relative.push_back(p.y - shape.reference.y);
  shape.relative.push_back(p.z - shape.reference.z);
}

template <class P>
void put_net_shape(Shape& shape, const geometry::BsplineSurface<P>& net) {
  for (const geometry::KnotVec* k : {&net.knot_vecs.first, &net.knot_vecs.second}) {
    shape.exact.push_back(k->size());
    for (const double knot : k->knots) put(shape.exact, knot);
  }
  shape.exact.push_back(net.control_points.size());
  const core::Point3& r = shape.reference;
  for (const auto& row : net.control_points) {
    shape.exact.push_back(row.size());
    for (const P& c : row) {
      if constexpr (std::is_same_v<P, core::Vector4>) {
        // Homogeneous (w x, w y, w z, w): a translate's net moves each
        // point by w times the offset.
        shape.relative.push_back(c.x - c.w * r.x);
        shape.relative.push_back(c.y - c.w * r.y);
        shape.relative.push_back(c.z - c.w * r.z);
        shape.relative.push_back(c.w);
      } else {
        put_relative(shape, c);
      }
    }
  }
}

// The surface's values into the shape; false for a surface of a kind whose
// parameters do not move with a translation as plain coordinates do.
bool put_surface_shape(Shape& shape, const geometry::Surface& surface) {
  const geometry::Surface::variant& v = surface;
  shape.exact.push_back(v.index());
  if (const auto* plane = std::get_if<geometry::Plane>(&v)) {
    put_relative(shape, plane->o);
    put_relative(shape, plane->p);
    put_relative(shape, plane->q);
    return true;
  }
  if (const auto* net = std::get_if<geometry::BsplineSurface<core::Point3>>(&v)) {
    put_net_shape(shape, *net);
    return true;
  }
  if (const auto* net = std::get_if<geometry::NurbsSurface>(&v)) {
    put_net_shape(shape, *net);
    return true;
  }
  return false;
}

// The same for an edge's curve: a line, a B-spline or NURBS curve.
bool put_curve_shape(Shape& shape, const geometry::Curve& curve) {
  const geometry::Curve::variant& v = curve;
  shape.exact.push_back(v.index());
  if (const auto* line = std::get_if<geometry::Line>(&v)) {
    put_relative(shape, line->p0);
    put_relative(shape, line->p1);
    return true;
  }
  const auto put_knots = [&](const geometry::KnotVec& k) {
    shape.exact.push_back(k.size());
    for (const double knot : k.knots) put(shape.exact, knot);
  };
  if (const auto* c = std::get_if<geometry::BsplineCurve<core::Point3>>(&v)) {
    put_knots(c->knot_vec);
    shape.exact.push_back(c->control_points.size());
    for (const core::Point3& p : c->control_points) put_relative(shape, p);
    return true;
  }
  if (const auto* c = std::get_if<geometry::NurbsCurve>(&v)) {
    put_knots(c->knot_vec);
    shape.exact.push_back(c->control_points.size());
    const core::Point3& r = shape.reference;
    for (const core::Vector4& p : c->control_points) {
      shape.relative.push_back(p.x - p.w * r.x);
      shape.relative.push_back(p.y - p.w * r.y);
      shape.relative.push_back(p.z - p.w * r.z);
      shape.relative.push_back(p.w);
    }
    return true;
  }
  return false;
}

// The size the share is taken of: the largest coordinate of the reference
// point and of the relative values; false when it is not finite.
bool set_size(Shape& shape) {
  const core::Point3& r = shape.reference;
  double size = std::max({std::fabs(r.x), std::fabs(r.y), std::fabs(r.z)});
  for (const double d : shape.relative) size = std::max(size, std::fabs(d));
  if (!std::isfinite(size)) return false;
  shape.size = size;
  return true;
}

// The shape of a face; none for a face without edges or on a surface of
// another kind.
std::optional<Shape> shape_of(const topology::Face& face, const std::vector<std::vector<MeshedEdge>>& wires) {
  if (wires.empty() || wires.front().empty()) return std::nullopt;
  Shape shape;
  shape.reference = wires.front().front().vertices[0].point();
  if (!face.surface_cell.with([&](const geometry::Surface& surface) { return put_surface_shape(shape, surface); })) {
    return std::nullopt;
  }
  shape.exact.push_back(face.orientation ? 1u : 0u);
  shape.exact.push_back(wires.size());
  for (const auto& wire : wires) {
    shape.exact.push_back(wire.size());
    for (const MeshedEdge& edge : wire) {
      const std::vector<core::Point3> points = edge.polyline->copy_points();
      shape.exact.push_back(edge.orientation ? 1u : 0u);
      shape.exact.push_back(points.size());
      for (const core::Point3& p : points) put_relative(shape, p);
    }
  }
  if (!set_size(shape)) return std::nullopt;
  return shape;
}

// The exact geometry of a shell's piece: each face's surface and
// orientation, and each edge's orientation, curve and vertices, in order;
// none for a piece with a face without edges, or a surface or curve of
// another kind.
std::optional<Shape> piece_shape(const topology::Shell& shell, const ShellPiece& piece) {
  if (piece.faces.empty()) return std::nullopt;
  const topology::Face& first = shell.faces[piece.faces.front()];
  if (first.boundaries.empty() || first.boundaries.front().edges.empty()) return std::nullopt;
  Shape shape;
  shape.reference = first.boundaries.front().edges.front().vertices[0].point();
  shape.exact.push_back(piece.faces.size());
  for (const std::size_t f : piece.faces) {
    const topology::Face& face = shell.faces[f];
    if (!face.surface_cell.with([&](const geometry::Surface& surface) { return put_surface_shape(shape, surface); })) {
      return std::nullopt;
    }
    shape.exact.push_back(face.orientation ? 1u : 0u);
    shape.exact.push_back(face.boundaries.size());
    for (const topology::Wire& wire : face.boundaries) {
      shape.exact.push_back(wire.edges.size());
      for (const topology::Edge& edge : wire.edges) {
        shape.exact.push_back(edge.orientation ? 1u : 0u);
        if (!edge.curve_cell.with([&](const geometry::Curve& curve) { return put_curve_shape(shape, curve); })) {
          return std::nullopt;
        }
        put_relative(shape, edge.vertices[0].point());
        put_relative(shape, edge.vertices[1].point());
      }
    }
  }
  if (!set_size(shape)) return std::nullopt;
  return shape;
}

bool same_shape(const Shape& a, const Shape& b) {
  if (a.exact != b.exact || a.relative.size() != b.relative.size()) return false;
  const double tolerance = kTranslateShare * std::max(a.size, b.size);
  for (std::size_t i = 0; i < a.relative.size(); ++i) {
    if (!(std::fabs(a.relative[i] - b.relative[i]) <= tolerance)) return false;
  }
  return true;
}

// The relative values are rounded to this share of the pass's largest size
// (a power of two) for the lookup key: far coarser than the rounding they
// carry, so that translates share a key but for the rare value within
// rounding of a step (such a face is then meshed on its own).
constexpr double kKeyStepShare = 0x1p-24;

struct PointBits {
  std::uint64_t x, y, z;
  friend bool operator==(const PointBits&, const PointBits&) = default;
};
PointBits bits_of(const core::Point3& p) {
  return {std::bit_cast<std::uint64_t>(p.x), std::bit_cast<std::uint64_t>(p.y), std::bit_cast<std::uint64_t>(p.z)};
}
struct PointBitsHash {
  std::size_t operator()(const PointBits& b) const noexcept {
    std::uint64_t h = b.x * 0x9E3779B97F4A7C15ull;
    h ^= (b.y + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2));
    h ^= (b.z + 0x85157AF5ull + (h << 6) + (h >> 2));
    return static_cast<std::size_t>(h);
  }
};

}  // namespace face_translates_impl

namespace face_translates_impl {

// Each shape with the shape before it that it is a translate of, and the
// offset (none for the first of each set and for a missing shape).
std::vector<std::optional<FaceTranslate>> translate_sets(const std::vector<std::optional<Shape>>& shapes) {
  std::vector<std::optional<FaceTranslate>> out(shapes.size());
  double largest = 0.0;
  for (const auto& shape : shapes) {
    if (shape) largest = std::max(largest, shape->size);
  }
  if (!(largest > 0.0)) return out;
  const double step = std::exp2(std::ceil(std::log2(largest))) * kKeyStepShare;
  // The first shapes of the sets by the digest of their key, in order: a
  // shape goes with the first of them it matches (the match is tested in
  // full, so shapes whose keys share a digest are told apart).
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<std::size_t>> sources;
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    if (!shapes[i]) continue;
    const Shape& shape = *shapes[i];
    geometry::ContentHasher h(true);
    h.write(shape.exact.data(), shape.exact.size() * sizeof(std::uint64_t));
    for (const double d : shape.relative) {
      // Adding zero makes a rounded -0 the same key as +0.
      const double rounded = std::floor(d / step + 0.5) + 0.0;
      h.write(&rounded, sizeof rounded);
    }
    const geometry::WideDigest key = h.wide_digest();
    std::vector<std::size_t>& firsts = sources[{key.low, key.high}];
    const auto match = std::find_if(firsts.begin(), firsts.end(),
                                    [&](std::size_t j) { return same_shape(*shapes[j], shape); });
    if (match == firsts.end()) {
      firsts.push_back(i);
      continue;
    }
    out[i] = FaceTranslate{*match, shape.reference - shapes[*match]->reference};
  }
  return out;
}

}  // namespace face_translates_impl

std::vector<std::optional<FaceTranslate>> face_translates(std::span<const topology::Face> faces,
                                                          std::span<const std::vector<std::vector<MeshedEdge>>> wires,
                                                          const std::vector<bool>& eligible) {
  using namespace face_translates_impl;
  std::vector<std::optional<Shape>> shapes(faces.size());
  for (std::size_t i = 0; i < faces.size(); ++i) {
    if (i >= eligible.size() || !eligible[i] || i >= wires.size()) continue;
    shapes[i] = shape_of(faces[i], wires[i]);
  }
  return translate_sets(shapes);
}

std::vector<ShellPiece> shell_pieces(std::span<const topology::Shell> shells) {
  std::vector<ShellPiece> out;
  for (std::size_t s = 0; s < shells.size(); ++s) {
    const std::vector<std::size_t> components = topology::face_components(shells[s].faces);
    const std::size_t first = out.size();
    for (std::size_t f = 0; f < components.size(); ++f) {
      if (first + components[f] == out.size()) out.push_back(ShellPiece{s, {}});
      out[first + components[f]].faces.push_back(f);
    }
  }
  return out;
}

std::vector<std::optional<PieceTranslate>> piece_translates(std::span<const topology::Shell> shells,
                                                            std::span<const ShellPiece> pieces) {
  using namespace face_translates_impl;
  std::vector<std::optional<Shape>> shapes(pieces.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) shapes[i] = piece_shape(shells[pieces[i].shell], pieces[i]);
  return translate_sets(shapes);
}

std::vector<std::optional<PolylinePoint>> mesh_polyline_points(const FaceMesh& mesh,
                                                               const std::vector<std::vector<MeshedEdge>>& wires) {
  using namespace face_translates_impl;
  // The polylines' points by their bits: the mesh holds them as they are.
  std::unordered_map<PointBits, PolylinePoint, PointBitsHash> at;
  std::size_t use = 0;
  for (const auto& wire : wires) {
    for (const MeshedEdge& edge : wire) {
      const std::vector<core::Point3> points = edge.polyline->copy_points();
      for (std::size_t k = 0; k < points.size(); ++k) at.try_emplace(bits_of(points[k]), PolylinePoint{use, k});
      ++use;
    }
  }
  std::vector<std::optional<PolylinePoint>> out(mesh.positions.size());
  for (std::size_t v = 0; v < mesh.positions.size(); ++v) {
    const auto found = at.find(bits_of(mesh.positions[v]));
    if (found != at.end()) out[v] = found->second;
  }
  return out;
}

FaceMesh placed_face_mesh(const FaceMesh& source_mesh, std::span<const std::optional<PolylinePoint>> source_points,
                          const std::vector<std::vector<MeshedEdge>>& wires, const core::Vector3& offset) {
  std::vector<std::vector<core::Point3>> own;
  for (const auto& wire : wires) {
    for (const MeshedEdge& edge : wire) own.push_back(edge.polyline->copy_points());
  }
  FaceMesh out = source_mesh;
  for (std::size_t v = 0; v < out.positions.size(); ++v) {
    core::Point3& p = out.positions[v];
    const std::optional<PolylinePoint> at = v < source_points.size() ? source_points[v] : std::nullopt;
    if (at && at->use < own.size() && at->point < own[at->use].size()) {
      p = own[at->use][at->point];
    } else {
      p = p + offset;
    }
  }
  return out;
}

}  // namespace lv::meshing
