#pragma once
// The circular holes of a body, found on its check model: concave
// cylindrical faces grouped into holes when they share axis and radius and
// touch along the axis, a group counting as a hole when its wall goes at
// least 270 degrees around the axis, and each end of a hole tested for being
// open. Reads the model's faces, triangles, vertices, diagonal and hierarchy;
// asks the kernel nothing.

#include <cstddef>
#include <optional>
#include <vector>

#include "core/check/check_model.hpp"

namespace lv::check {

// Holes of one model and the hole of every face.
struct MeshHoles {
  // Ordered by centre x, y, z, then radius.
  std::vector<CheckHole> holes;
  // One per face: the index in `holes` of the hole holding the face.
  std::vector<std::optional<std::size_t>> face_hole;
  friend bool operator==(const MeshHoles&, const MeshHoles&) = default;
};

// The holes of a model whose faces, triangles, vertices, diagonal and
// hierarchy are built. Called once by build_check_model.
[[nodiscard]] MeshHoles find_mesh_holes(const CheckModel& model);

// Whether the end of the hole on `side` (-1 the end at center - axis *
// length / 2, +1 the other) is open: closed when a face other than the
// hole's own (and other than a coaxial concave cylinder) caps it within 1.2
// radii beyond the end and inside the radius; otherwise open unless at least
// two of three rays from just beyond the end say that point lies inside the
// solid.
[[nodiscard]] bool end_is_open(const CheckModel& model, const CheckHole& hole, int side);

}  // namespace lv::check
