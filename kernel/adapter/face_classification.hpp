#pragma once
// Face classification: every face of a solid in analytic terms, for the
// recognition of holes, bosses, fillets and planar faces: the kind of
// surface (plane, cylinder, cone, sphere, torus or other) with its
// parameters, whether the face looks towards its axis or centre (the inside
// of a hole), a representative point, the area, the loops as edge ids, and
// the classification of every edge.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "kernel/adapter/edge_classification.hpp"
#include "kernel/api/body_handle.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/core/vector.hpp"

namespace lv::adapter {

inline constexpr std::string_view kFaceClassificationLabel = "face classification";
// Samples per parameter direction (which way a face looks, its point).
inline constexpr std::size_t kClassificationSamples = 7;
// A face's kind and shape come from the kernel's one rule for elementary
// surfaces (elementary_shape_of, the STEP writer's and the measurements'
// too): its own surface where that is a plane, a cylinder, a cone, a
// sphere or a torus, else the one it is recognised as within that rule's
// tolerances (1e-7 of the model's size at the grid, 1e-6 at the boundary).

enum class FaceKind : std::uint8_t { Plane = 0, Cylinder = 1, Cone = 2, Sphere = 3, Torus = 4, Other = 5 };

struct FaceClass {
  std::optional<core::Vector3> normal;  // plane: unit normal
  std::optional<core::Vector3> axis;    // cylinder, cone, torus: unit axis
  std::optional<core::Point3> origin;   // cylinder, cone: a point on the axis; sphere, torus: the centre
  std::optional<double> radius;         // cylinder, sphere; torus: the tube radius
  std::optional<double> major_radius;   // torus: the tube's centre circle radius
  std::optional<double> angle;          // cone: half-angle in degrees
  std::vector<std::vector<std::uint32_t>> loops;  // edge ids per loop, loop order
  core::Point3 point;                   // a representative point on the face
  double area = 0.0;
  std::uint32_t face = 0;
  bool inward = false;  // the face's normals point towards its axis or centre
  FaceKind kind = FaceKind::Other;
  friend bool operator==(const FaceClass&, const FaceClass&) = default;
};

struct FaceClassification {
  std::vector<FaceClass> faces;  // in face-id order
  std::vector<EdgeClass> edges;  // in edge-id order
};

// The classes of every face and edge. Guarded as "face classification".
[[nodiscard]] std::expected<FaceClassification, api::KernelError> classify_faces(const api::BodyHandle& body);

}  // namespace lv::adapter
