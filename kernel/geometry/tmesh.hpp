#pragma once
// The T-mesh under a T-spline surface: control points placed at knot
// coordinates (s, t) and joined by connections in four directions that may
// stop at T-junctions, with edge conditions on the border.
//
// The mesh owns its points; a connection names its neighbour by the
// neighbour's index in the mesh's list, so two connected points never own
// each other and releasing a mesh is an ordinary destruction. Every index
// read from a slot is checked before it is followed, because meshes also come
// from stored files.
//
// Points and the cache of local knot vectors each carry their own
// reader/writer lock, so that several threads may evaluate one mesh while the
// cache is filled lazily. Adding points is a build step for one thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <variant>
#include <vector>

#include "kernel/core/matrix.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_error.hpp"
#include "kernel/geometry/tspline_kind_fwd.hpp"

namespace lv::geometry {

// The four directions in slot order.
enum class TmeshDirection : std::uint8_t { Up, Right, Down, Left };

// Iterating over all directions always goes in this order.
inline constexpr std::array<TmeshDirection, 4> kTmeshDirections{TmeshDirection::Up, TmeshDirection::Right,
                                                                 TmeshDirection::Down, TmeshDirection::Left};

[[nodiscard]] constexpr std::size_t slot_index(TmeshDirection d) noexcept { return static_cast<std::size_t>(d) & 3U; }
[[nodiscard]] constexpr TmeshDirection opposite(TmeshDirection d) noexcept {
  return static_cast<TmeshDirection>((slot_index(d) + 2) % 4);
}
[[nodiscard]] constexpr TmeshDirection clockwise(TmeshDirection d) noexcept {
  return static_cast<TmeshDirection>((slot_index(d) + 1) % 4);
}
[[nodiscard]] constexpr TmeshDirection counterclockwise(TmeshDirection d) noexcept {
  return static_cast<TmeshDirection>((slot_index(d) + 3) % 4);
}

// No connection and no edge condition.
struct TmeshEmptySlot {
  friend bool operator==(const TmeshEmptySlot&, const TmeshEmptySlot&) = default;
};
// The point lies on the border in this direction; the interval reaches the
// border knot beyond it.
struct TmeshEdgeSlot {
  double knot_interval = 1.0;
  friend bool operator==(const TmeshEdgeSlot&, const TmeshEdgeSlot&) = default;
};
// A connection to the point at `neighbour` in the mesh's list.
struct TmeshPointSlot {
  std::size_t neighbour = 0;
  double knot_interval = 0.0;
  friend bool operator==(const TmeshPointSlot&, const TmeshPointSlot&) = default;
};

// One connection slot; the alternatives are in TmeshConnectionType order.
using TmeshConnection = std::variant<TmeshEmptySlot, TmeshEdgeSlot, TmeshPointSlot>;
enum class TmeshConnectionType : std::uint8_t { Empty, Edge, Point };
using TmeshSlots = std::array<TmeshConnection, 4>;

[[nodiscard]] inline TmeshConnectionType connection_type(const TmeshConnection& c) noexcept {
  return static_cast<TmeshConnectionType>(c.index());
}
// The interval of an Edge or Point slot.
[[nodiscard]] std::optional<double> connection_interval(const TmeshConnection& c) noexcept;
// The neighbour of a Point slot.
[[nodiscard]] std::optional<std::size_t> connection_neighbour(const TmeshConnection& c) noexcept;

class Tmesh;

// A control point. Its slots, position and knot coordinates are read and
// written together under the point's own lock; every accessor takes it for
// the moment of the access only.
class TmeshControlPoint {
 public:
  // Edge slots of interval 1 all round and knot coordinates (-1, -1).
  explicit TmeshControlPoint(core::Point3 point) : point_(point) {}
  TmeshControlPoint(const TmeshControlPoint&) = delete;
  TmeshControlPoint& operator=(const TmeshControlPoint&) = delete;

  [[nodiscard]] TmeshConnection connection(TmeshDirection d) const;
  [[nodiscard]] TmeshConnectionType connection_type(TmeshDirection d) const;
  [[nodiscard]] std::optional<double> knot_interval(TmeshDirection d) const;
  [[nodiscard]] std::optional<std::size_t> neighbour(TmeshDirection d) const;
  [[nodiscard]] TmeshSlots slots() const;
  [[nodiscard]] core::Point3 point() const;
  [[nodiscard]] core::Point2 knot_coordinates() const;

  // Plain writes of one field; they do not touch the neighbours, so a mesh
  // builder keeps the connections matched in both directions.
  void set_connection(TmeshDirection d, const TmeshConnection& c);
  void set_point(core::Point3 p);
  void set_knot_coordinates(core::Point2 st);

 private:
  friend class Tmesh;
  friend std::expected<void, GeometryError> connect_tmesh_points(Tmesh&, std::size_t, std::size_t,
                                                                  TmeshDirection, double);
  friend void tmesh_transform_control_points(Tmesh&, const core::Matrix4&);
  friend void tmesh_swap_axes(Tmesh&);
  friend void tmesh_hash_content(const Tmesh&, tspline_kind::ByteSink);

  mutable std::shared_mutex lock_;
  TmeshSlots slots_{TmeshEdgeSlot{1.0}, TmeshEdgeSlot{1.0}, TmeshEdgeSlot{1.0}, TmeshEdgeSlot{1.0}};
  core::Point3 point_;
  core::Point2 knot_coordinates_{-1.0, -1.0};
};

// The local knot vectors of one control point: five ascending knots in u (s)
// and in v (t).
struct LocalKnotVectors {
  std::array<double, 5> u{};
  std::array<double, 5> v{};
  friend bool operator==(const LocalKnotVectors&, const LocalKnotVectors&) = default;
};

class Tmesh {
 public:
  Tmesh() = default;
  // A copy shares nothing with its source and starts with the knot-vector
  // cache not generated.
  Tmesh(const Tmesh& other);
  Tmesh& operator=(const Tmesh& other);
  Tmesh(Tmesh&& other) noexcept;
  Tmesh& operator=(Tmesh&& other) noexcept;
  ~Tmesh() = default;

  // Appends a control point with the defaults of TmeshControlPoint and
  // returns its index. Returns the cache to not generated.
  std::size_t add_control_point(core::Point3 point);

  [[nodiscard]] std::size_t size() const noexcept { return points_.size(); }
  // The point at `index`; a bad index is a fault.
  [[nodiscard]] const TmeshControlPoint& control_point(std::size_t index) const;
  [[nodiscard]] TmeshControlPoint& control_point(std::size_t index);
  // The point at `index`, or nothing.
  [[nodiscard]] const TmeshControlPoint* find(std::size_t index) const noexcept;

  // The knot-vector cache. Its lock is independent of the points' locks;
  // evaluation holds it shared for its whole computation.
  [[nodiscard]] std::shared_mutex& knot_vectors_lock() const noexcept { return cache_lock_; }
  // The cache as it stands; the caller holds knot_vectors_lock().
  [[nodiscard]] const std::optional<std::vector<LocalKnotVectors>>& knot_vectors_locked() const noexcept {
    return knot_vectors_;
  }
  // Copy of the cache, taken under its read lock.
  [[nodiscard]] std::optional<std::vector<LocalKnotVectors>> knot_vectors() const;
  // Replace the cache as a whole, or return it to not generated.
  void store_knot_vectors(std::vector<LocalKnotVectors> list) const;
  void clear_knot_vectors() const;

 private:
  std::vector<std::unique_ptr<TmeshControlPoint>> points_;
  mutable std::shared_mutex cache_lock_;
  mutable std::optional<std::vector<LocalKnotVectors>> knot_vectors_;
};

// Joins p to q in direction d with knot interval k and moves q's knot
// coordinates to p's moved by k along d. Both facing slots must be empty;
// a busy point (its lock not free at once) is reported as not found.
std::expected<void, GeometryError> connect_tmesh_points(Tmesh& mesh, std::size_t p, std::size_t q, TmeshDirection d,
                                                        double k);

// The result of a walk: the point reached and the summed knot intervals.
struct TmeshWalkEnd {
  std::size_t point = 0;
  double distance = 0.0;
};

// Walks from a point whose slots are `start` along `along`, summing knot
// intervals, to the first point that has a Point connection in `target`.
// The start itself is never tested. An Empty slot on the way gives
// TmeshConnectionNotFound, an Edge slot or a neighbour missing from the mesh
// TmeshControlPointNotFound, and a walk longer than the mesh (a cycle of
// connections) TmeshMalformedMesh.
[[nodiscard]] std::expected<TmeshWalkEnd, GeometryError> tmesh_walk_to_connection(const Tmesh& mesh,
                                                                                  const TmeshSlots& start,
                                                                                  TmeshDirection along,
                                                                                  TmeshDirection target);

// Maps every control point by m (column vectors, projective divide), one
// point lock at a time, then returns the knot-vector cache to not generated.
void tmesh_transform_control_points(Tmesh& mesh, const core::Matrix4& m);

// Exchanges s and t: slots Up and Right, Down and Left, and the two knot
// coordinates of every point; then clears the knot-vector cache.
void tmesh_swap_axes(Tmesh& mesh);

// The content bytes of the mesh for the geometry hash: the number of points,
// then per point its position, knot coordinates and four slots (0; 1 and the
// interval; 2, the interval and the neighbour's index, or the point's own
// index when the neighbour is not in the mesh).
void tmesh_hash_content(const Tmesh& mesh, tspline_kind::ByteSink sink);

}  // namespace lv::geometry
