/*
 * Stores the T-mesh and the operations that build, walk, transform and hash it. Points are joined
 * by pairs of facing slots that hold list indices, and a walk follows such indices from point to
 * point while adding up knot intervals. Each point guards its record with its own lock, and the
 * lazily filled list of local knot vectors has a separate one. Adding a point, transforming the
 * mesh or swapping its axes drops that list, so the next evaluation generates it again.
 */
#include "kernel/geometry/tmesh.hpp"

#include <bit>
#include <mutex>
#include <utility>

#include "kernel/core/fault.hpp"

namespace lv::geometry {

std::optional<double> connection_interval(const TmeshConnection& c) noexcept {
  if (const auto* e = std::get_if<TmeshEdgeSlot>(&c)) return e->knot_interval;
  if (const auto* p = std::get_if<TmeshPointSlot>(&c)) return p->knot_interval;
  return std::nullopt;
}

std::optional<std::size_t> connection_neighbour(const TmeshConnection& c) noexcept {
  if (const auto* p = std::get_if<TmeshPointSlot>(&c)) return p->neighbour;
  return std::nullopt;
}

// ---- Control points -----------------------------------------------------------

TmeshConnection TmeshControlPoint::connection(TmeshDirection d) const {
  const std::shared_lock lock(lock_);
  return slots_[slot_index(d)];
}

TmeshConnectionType TmeshControlPoint::connection_type(TmeshDirection d) const {
  // The qualified name is needed because this member hides the free function it calls.
  return geometry::connection_type(connection(d));
}

std::optional<double> TmeshControlPoint::knot_interval(TmeshDirection d) const {
  return connection_interval(connection(d));
}

std::optional<std::size_t> TmeshControlPoint::neighbour(TmeshDirection d) const {
  return connection_neighbour(connection(d));
}

TmeshSlots TmeshControlPoint::slots() const {
  // One lock covers all four slots, so the copy is consistent; four calls of connection() could
  // mix states from before and after a write.
  const std::shared_lock lock(lock_);
  return slots_;
}

core::Point3 TmeshControlPoint::point() const {
  const std::shared_lock lock(lock_);
  return point_;
}

core::Point2 TmeshControlPoint::knot_coordinates() const {
  const std::shared_lock lock(lock_);
  return knot_coordinates_;
}

void TmeshControlPoint::set_connection(TmeshDirection d, const TmeshConnection& c) {
  const std::unique_lock lock(lock_);
  slots_[slot_index(d)] = c;
}

void TmeshControlPoint::set_point(core::Point3 p) {
  const std::unique_lock lock(lock_);
  point_ = p;
}

void TmeshControlPoint::set_knot_coordinates(core::Point2 st) {
  const std::unique_lock lock(lock_);
  knot_coordinates_ = st;
}

// ---- The mesh -------------------------------------------------------------------

Tmesh::Tmesh(const Tmesh& other) {
  // Slots name neighbours by index, so copying every point's record in list
  // order re-links the copy among its own points; nothing is shared.
  points_.reserve(other.points_.size());
  for (const auto& source : other.points_) {
    // Makes each copied record consistent in itself. The lock is released between points, so a
    // writer working during the copy can still leave old and new points side by side.
    const std::shared_lock lock(source->lock_);
    auto copy = std::make_unique<TmeshControlPoint>(source->point_);
    copy->slots_ = source->slots_;
    copy->knot_coordinates_ = source->knot_coordinates_;
    points_.push_back(std::move(copy));
  }
}

Tmesh& Tmesh::operator=(const Tmesh& other) {
  // The copy is finished before the target is touched, so an exception while copying leaves the
  // target as it was.
  if (this != &other) *this = Tmesh(other);
  return *this;
}

Tmesh::Tmesh(Tmesh&& other) noexcept : points_(std::move(other.points_)) {
  const std::unique_lock lock(other.cache_lock_);
  // Moving from an optional leaves it engaged, so the exchange resets the source explicitly.
  // Otherwise its emptied point list would keep a cache marked as generated.
  knot_vectors_ = std::exchange(other.knot_vectors_, std::nullopt);
}

Tmesh& Tmesh::operator=(Tmesh&& other) noexcept {
  if (this != &other) {
    points_ = std::move(other.points_);
    // Takes both cache locks with deadlock avoidance, so two meshes assigned to each other from
    // two threads cannot block one another here.
    const std::scoped_lock lock(cache_lock_, other.cache_lock_);
    knot_vectors_ = std::exchange(other.knot_vectors_, std::nullopt);
  }
  return *this;
}

std::size_t Tmesh::add_control_point(core::Point3 point) {
  // Each point lives in its own allocation because its mutex cannot be moved. References to points
  // therefore stay valid when the list grows or the mesh is moved.
  points_.push_back(std::make_unique<TmeshControlPoint>(point));
  clear_knot_vectors();
  return points_.size() - 1;
}

const TmeshControlPoint& Tmesh::control_point(std::size_t index) const {
  if (index >= points_.size()) throw core::KernelFault("T-mesh control point index out of range");
  return *points_[index];
}

TmeshControlPoint& Tmesh::control_point(std::size_t index) {
  if (index >= points_.size()) throw core::KernelFault("T-mesh control point index out of range");
  return *points_[index];
}

const TmeshControlPoint* Tmesh::find(std::size_t index) const noexcept {
  // The non-throwing lookup for indices read from slots, which may point outside the list;
  // control_point() treats such an index as a fault.
  return index < points_.size() ? points_[index].get() : nullptr;
}

std::optional<std::vector<LocalKnotVectors>> Tmesh::knot_vectors() const {
  const std::shared_lock lock(cache_lock_);
  return knot_vectors_;
}

void Tmesh::store_knot_vectors(std::vector<LocalKnotVectors> list) const {
  // The lock is not recursive: a thread that still holds knot_vectors_lock() must release it
  // before storing or clearing.
  const std::unique_lock lock(cache_lock_);
  knot_vectors_ = std::move(list);
}

void Tmesh::clear_knot_vectors() const {
  const std::unique_lock lock(cache_lock_);
  knot_vectors_.reset();
}

// ---- Connections ------------------------------------------------------------------

namespace {

// Up and Right add k, Down and Left subtract it: (0.25, 0.5) moved Left by 0.25 gives (0, 0.5).
core::Point2 moved_along(core::Point2 st, TmeshDirection d, double k) {
  switch (d) {
    case TmeshDirection::Up:
      return {st.x, st.y + k};
    case TmeshDirection::Right:
      return {st.x + k, st.y};
    case TmeshDirection::Down:
      return {st.x, st.y - k};
    case TmeshDirection::Left:
      return {st.x - k, st.y};
  }
  return st;
}

// The slot under a read lock taken without waiting; nothing when busy.
std::optional<TmeshConnection> try_read_slot(std::shared_mutex& lock, const TmeshSlots& slots, TmeshDirection d) {
  const std::shared_lock guard(lock, std::try_to_lock);
  if (!guard.owns_lock()) return std::nullopt;
  return slots[slot_index(d)];
}

}  // namespace

std::expected<void, GeometryError> connect_tmesh_points(Tmesh& mesh, std::size_t p, std::size_t q, TmeshDirection d,
                                                        double k) {
  if (p == q) return std::unexpected(TmeshExistingControlPoint{});
  if (mesh.find(p) == nullptr || mesh.find(q) == nullptr) return std::unexpected(TmeshControlPointNotFound{});
  TmeshControlPoint& from = mesh.control_point(p);
  TmeshControlPoint& to = mesh.control_point(q);
  const TmeshDirection back = opposite(d);

  const auto from_slot = try_read_slot(from.lock_, from.slots_, d);
  const auto to_slot = try_read_slot(to.lock_, to.slots_, back);
  if (!from_slot || !to_slot) return std::unexpected(TmeshControlPointNotFound{});
  // An Edge slot counts as occupied too. New points start with Edge slots all round, so a builder
  // has to empty both facing slots before joining two points.
  if (connection_type(*from_slot) != TmeshConnectionType::Empty ||
      connection_type(*to_slot) != TmeshConnectionType::Empty) {
    return std::unexpected(TmeshExistingConnection{});
  }

  core::Point2 from_st;
  {
    // This lock ends with the block, before the other point is tried, so the two point locks are
    // never held together. The coordinates are copied out here for use after the release.
    const std::unique_lock guard(from.lock_, std::try_to_lock);
    if (!guard.owns_lock()) return std::unexpected(TmeshControlPointNotFound{});
    from.slots_[slot_index(d)] = TmeshPointSlot{q, k};
    from_st = from.knot_coordinates_;
  }
  const std::unique_lock guard(to.lock_, std::try_to_lock);
  if (!guard.owns_lock()) {
    // Take back the first end so that no half connection is left behind.
    from.set_connection(d, TmeshEmptySlot{});
    return std::unexpected(TmeshControlPointNotFound{});
  }
  to.slots_[slot_index(back)] = TmeshPointSlot{p, k};
  // Coordinates spread from p to q only, so p needs its final position first. From a new point at
  // (-1, -1), Up with k = 1 puts q at (-1, 0).
  to.knot_coordinates_ = moved_along(from_st, d, k);
  return {};
}

// ---- Walk ------------------------------------------------------------------------

std::expected<TmeshWalkEnd, GeometryError> tmesh_walk_to_connection(const Tmesh& mesh, const TmeshSlots& start,
                                                                    TmeshDirection along, TmeshDirection target) {
  // The neighbour a slot leads to, with the errors of a slot that leads nowhere.
  const auto step = [&](const TmeshConnection& slot) -> std::expected<TmeshPointSlot, GeometryError> {
    if (std::holds_alternative<TmeshEmptySlot>(slot)) return std::unexpected(TmeshConnectionNotFound{});
    const auto* link = std::get_if<TmeshPointSlot>(&slot);
    // An Edge slot ends up here as a null link. Checking the index now also means control_point()
    // in the loop below cannot throw for it.
    if (link == nullptr || mesh.find(link->neighbour) == nullptr) {
      return std::unexpected(TmeshControlPointNotFound{});
    }
    return *link;
  };

  auto next = step(start[slot_index(along)]);
  if (!next) return std::unexpected(next.error());
  std::size_t current = next->neighbour;
  double sum = next->knot_interval;
  // A consistent mesh never visits a point twice, so a longer walk runs
  // round a cycle of connections.
  for (std::size_t visited = 0; visited <= mesh.size(); ++visited) {
    const TmeshSlots slots = mesh.control_point(current).slots();
    // The test comes before the next step, so the sum ends at the returned point: two links of
    // 0.25, with the target connection only at the second point, give a distance of 0.5. An Edge
    // slot in the target direction does not stop the walk.
    if (std::holds_alternative<TmeshPointSlot>(slots[slot_index(target)])) return TmeshWalkEnd{current, sum};
    next = step(slots[slot_index(along)]);
    if (!next) return std::unexpected(next.error());
    sum += next->knot_interval;
    current = next->neighbour;
  }
  return std::unexpected(TmeshMalformedMesh{});
}

// ---- Transform, axis exchange, content -----------------------------------------------

void tmesh_transform_control_points(Tmesh& mesh, const core::Matrix4& m) {
  for (std::size_t i = 0; i < mesh.size(); ++i) {
    TmeshControlPoint& cp = mesh.control_point(i);
    const std::unique_lock lock(cp.lock_);
    cp.point_ = core::to_point(m * core::to_homogeneous(cp.point_));
  }
  mesh.clear_knot_vectors();
}

void tmesh_swap_axes(Tmesh& mesh) {
  for (std::size_t i = 0; i < mesh.size(); ++i) {
    TmeshControlPoint& cp = mesh.control_point(i);
    const std::unique_lock lock(cp.lock_);
    // Both ends of a link are exchanged alike, so they keep facing each other: p Up to q and q
    // Down to p become p Right to q and q Left to p. Intervals travel with their slots.
    std::swap(cp.slots_[0], cp.slots_[1]);
    std::swap(cp.slots_[2], cp.slots_[3]);
    std::swap(cp.knot_coordinates_.x, cp.knot_coordinates_.y);
  }
  mesh.clear_knot_vectors();
}

void tmesh_hash_content(const Tmesh& mesh, tspline_kind::ByteSink sink) {
  const auto bytes = [&](const void* data, std::size_t size) { sink.write(sink.context, data, size); };
  const auto index = [&](std::uint8_t i) { bytes(&i, 1); };
  const auto length = [&](std::size_t n) {
    // Widened to 64 bits so that the byte count does not depend on the platform's size type.
    const std::uint64_t v = n;
    bytes(&v, sizeof v);
  };
  const auto number = [&](double d) {
    // Hashes the exact bit pattern, so 0.0 and -0.0 give different content although they compare
    // equal.
    const auto bits = std::bit_cast<std::uint64_t>(d);
    bytes(&bits, sizeof bits);
  };
  static_assert(std::endian::native == std::endian::little, "content hashes write little-endian bytes");

  length(mesh.size());
  for (std::size_t i = 0; i < mesh.size(); ++i) {
    const TmeshControlPoint& cp = mesh.control_point(i);
    const std::shared_lock lock(cp.lock_);
    number(cp.point_.x);
    number(cp.point_.y);
    number(cp.point_.z);
    number(cp.knot_coordinates_.x);
    number(cp.knot_coordinates_.y);
    for (const auto& slot : cp.slots_) {
      // The tag comes first because the slot's length depends on it: 1 byte for Empty, 9 for Edge,
      // 17 for Point. A new point thus takes 40 + 4 * 9 = 76 bytes.
      index(static_cast<std::uint8_t>(slot.index()));
      if (const auto* e = std::get_if<TmeshEdgeSlot>(&slot)) number(e->knot_interval);
      if (const auto* p = std::get_if<TmeshPointSlot>(&slot)) {
        number(p->knot_interval);
        // Every index outside the mesh is written as the point's own, so the stored value of a
        // dangling index does not affect the hash.
        length(p->neighbour < mesh.size() ? p->neighbour : i);
      }
    }
  }
}

}  // namespace lv::geometry
