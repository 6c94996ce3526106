#pragma once
// This kernel's exact bodies behind a BodyHandle: a solid and a single face.
// The mesh-only body lives with the handle (kernel/api).

#include <array>
#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <span>

#include "kernel/api/body_handle.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::topology {

// What the operations that read a solid body measure of it once and keep
// with the body, since a body never changes once it stands behind a handle:
// one slot per kind of value, each filled by the first computation that
// finishes. No lock is held while a value is computed (the work may run
// pool jobs, and a thread waiting for the pool may take up another job that
// asks for the same slot), so threads asking at the same time each compute
// it, and the first to finish stores it; the values are the same bits
// whoever computes them. A copy starts empty.
class SolidMemo {
 public:
  // Each slot holds one type of value: the solid's box of vertices and edge
  // samples (std::optional<api::BoundingBox>), the exact integrals of its
  // faces about the middle of that box (meshing::ExactSolidIntegrals), and
  // the box that contains its faces too (std::optional<api::BoundingBox>,
  // empty for a solid with no extent), and what the cut that made it
  // measured of the faces and loops it left out of its run and put back
  // (boolean::FarHoleMeasures, stored by that cut), its faces' content
  // digests (meshing::FaceDigests), and whether its volume was settled
  // positive by meshes where its exact integrals were not taken (bool,
  // stored by the validity check of a new body), and the solid this body is
  // a placed copy of with the placement (adapter::StepCopyOf, stored by the
  // STEP import on each placed occurrence of one shell: a body made from it
  // starts without, so only the placed body itself is written as the copy,
  // save a rigid move of it, which transform_body marks again).
  enum class Slot : std::size_t {
    EdgeBox,
    ExactIntegrals,
    ContainingBox,
    FarHoleMeasures,
    FaceDigests,
    SettledVolume,
    StepCopyOf
  };

  SolidMemo() = default;
  SolidMemo(const SolidMemo&) {}
  SolidMemo& operator=(const SolidMemo&) { return *this; }

  // The slot's value, computed by `compute` (returning a T) when the slot is
  // empty; an unwinding of `compute` leaves the slot empty.
  template <class T, class Compute>
  [[nodiscard]] std::shared_ptr<const T> get(Slot slot, Compute&& compute) const {
    const std::size_t i = static_cast<std::size_t>(slot);
    {
      const std::lock_guard lock(mutex_);
      if (slots_[i]) return std::static_pointer_cast<const T>(slots_[i]);
    }
    std::shared_ptr<const T> made = std::make_shared<const T>(std::forward<Compute>(compute)());
    const std::lock_guard lock(mutex_);
    if (!slots_[i]) slots_[i] = made;
    return std::static_pointer_cast<const T>(slots_[i]);
  }

  // Takes the values `other` holds: for a body whose geometry is the other's
  // (the same cells; only ids or attributes differ), whose measures are the
  // same bits.
  void adopt(const SolidMemo& other) const {
    std::array<std::shared_ptr<const void>, kSlots> taken;
    {
      const std::lock_guard lock(other.mutex_);
      taken = other.slots_;
    }
    const std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < kSlots; ++i) {
      if (!slots_[i]) slots_[i] = std::move(taken[i]);
    }
  }

  // The slot's value where one is stored, else null; nothing is computed.
  template <class T>
  [[nodiscard]] std::shared_ptr<const T> find(Slot slot) const {
    const std::lock_guard lock(mutex_);
    return std::static_pointer_cast<const T>(slots_[static_cast<std::size_t>(slot)]);
  }

 private:
  static constexpr std::size_t kSlots = 7;
  mutable std::mutex mutex_;
  mutable std::array<std::shared_ptr<const void>, kSlots> slots_;
};

class SolidBody final : public api::KernelBody {
 public:
  explicit SolidBody(Solid solid) : solid(std::move(solid)) {}
  api::BodyKind kind() const noexcept override { return api::BodyKind::Solid; }
  Solid solid;
  SolidMemo memo;
};

class FaceBody final : public api::KernelBody {
 public:
  explicit FaceBody(Face face) : face(std::move(face)) {}
  api::BodyKind kind() const noexcept override { return api::BodyKind::Face; }
  Face face;
};

// The exact solid behind a handle, borrowed for the caller's operation:
// "shape belongs to another kernel" (another kernel's body or an empty
// handle), "expected a solid, got a face" (both wrong body kind), or the
// mesh-only refusal with its hint.
std::expected<const Solid*, api::KernelError> solid_of(const api::BodyHandle& body);

// The memo of the solid body behind a handle; null for any other body.
[[nodiscard]] const SolidMemo* solid_memo_of(const api::BodyHandle& body);

// The face behind a handle (the profile argument of extrude and revolve), in
// this order: "shape belongs to another kernel", the face itself, "expected a
// face, got a solid" (both refusals wrong body kind), or the mesh-only
// refusal with its hint, as solid_of gives it.
std::expected<const Face*, api::KernelError> face_of(const api::BodyHandle& body);

// A copy of a mesh-only body's reason text; nothing for a face, a solid or
// another kernel's shape. Never fails.
[[nodiscard]] std::optional<std::string> mesh_only_reason(const api::BodyHandle& body);

// A length that scales tolerances to the size of a shell: 1e-4 of the
// diagonal of the box around the vertices the faces' oriented edges start at;
// 0 for no vertex or a diagonal that is zero, subnormal or not finite.
[[nodiscard]] double model_tolerance(std::span<const Face> faces);

}  // namespace lv::topology
