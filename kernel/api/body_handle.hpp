#pragma once
// The shared, type-erased handle through which the core holds kernel bodies.
//
// A handle shares an immutable body; cloning it shares the body, which is
// freed with its last handle. Every edit makes a new body and a new handle.
// The concrete body type is hidden from the core: a kernel derives its bodies
// from Body, and recognises its own by their type. This kernel's bodies derive
// from KernelBody and have exactly three kinds: an exact solid, a single
// planar face (a profile for extrude and revolve) and a mesh-only body.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "kernel/api/bounding_box.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/api/mass_properties.hpp"
#include "kernel/api/mesh_buffers.hpp"

namespace lv::api {

// Any kernel's body.
class Body {
 public:
  virtual ~Body() = default;
};

enum class BodyKind : std::uint8_t { Solid, Face, MeshOnly };

// A body of this kernel.
class KernelBody : public Body {
 public:
  virtual BodyKind kind() const noexcept = 0;
};

// The open shell an import keeps beside a mesh-only body's display mesh (a
// surface model that does not close into a solid), so that STEP export can
// write its exact surfaces. The shell's index form belongs to the topology
// layer, which derives it from this; the handle stays free of topology.
class MeshOnlyShell {
 public:
  virtual ~MeshOnlyShell() = default;
};

// A triangle mesh that could not be converted to an exact solid: it can be
// viewed, measured and exported but not edited.
class MeshOnlyBody final : public KernelBody {
 public:
  // The stored record, computed when the body was made, is also the body's
  // box.
  MeshOnlyBody(MeshBuffers mesh, MassProperties mass_properties, std::string reason)
      : mesh(std::move(mesh)), mass_properties(mass_properties), reason(std::move(reason)) {}
  // The same for a mesh known to be closed or not: only a closed mesh
  // encloses a volume, so a transform keeps the volume of a closed mesh and
  // stores 0 for an open one.
  MeshOnlyBody(MeshBuffers mesh, MassProperties mass_properties, bool closed, std::string reason)
      : mesh(std::move(mesh)), mass_properties(mass_properties), closed(closed), reason(std::move(reason)) {}
  // A body that knows only its box: volume, area and centroid are zero.
  MeshOnlyBody(MeshBuffers mesh, BoundingBox box, std::string reason)
      : MeshOnlyBody(std::move(mesh), MassProperties{box.min, box.max, 0.0, 0.0, {}}, std::move(reason)) {}
  BodyKind kind() const noexcept override { return BodyKind::MeshOnly; }

  // Empty for an empty mesh.
  BoundingBox box() const noexcept { return mass_properties.box(); }

  MeshBuffers mesh;
  MassProperties mass_properties;
  bool closed = false;  // the mesh encloses a volume (false unless known)
  std::string reason;   // why the body is not an exact solid
  // The exact open shell the mesh was made from, or null when there is none
  // (topology::open_shell_of reads it).
  std::shared_ptr<const MeshOnlyShell> open_shell;
};

class BodyHandle {
 public:
  // An empty handle: it holds no body of any kernel.
  BodyHandle() = default;
  explicit BodyHandle(std::shared_ptr<const Body> body) : body_(std::move(body)) {}

  template <typename T, typename... Args>
  static BodyHandle make(Args&&... args) {
    return BodyHandle(std::make_shared<const T>(std::forward<Args>(args)...));
  }

  const Body* get() const noexcept { return body_.get(); }
  explicit operator bool() const noexcept { return body_ != nullptr; }

  // This kernel's body behind the handle, or null for an empty handle or
  // another kernel's body.
  const KernelBody* kernel_body() const noexcept {
    return dynamic_cast<const KernelBody*>(body_.get());
  }

  // The body as a concrete type, or null when it is of another type.
  template <typename T>
  const T* as() const noexcept {
    return dynamic_cast<const T*>(body_.get());
  }

  // Whether two handles share one body.
  bool same_body(const BodyHandle& other) const noexcept { return body_ == other.body_; }
  long use_count() const noexcept { return body_.use_count(); }

 private:
  std::shared_ptr<const Body> body_;
};

// Body resolution for an argument that must be an exact solid: another
// kernel's body (or an empty handle) and a face give kind wrong body kind, a
// mesh-only body gives kind mesh-only body with its reason and a hint;
// otherwise the solid body.
std::expected<const KernelBody*, KernelError> resolve_solid(const BodyHandle& body);

// The same rule for the profile argument of extrude and revolve, which must be
// a face.
std::expected<const KernelBody*, KernelError> resolve_face(const BodyHandle& body);

// The error for a mesh-only body where an exact solid is needed.
KernelError mesh_only_error(const MeshOnlyBody& body);

}  // namespace lv::api
