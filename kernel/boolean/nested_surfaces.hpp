#pragma once
// Curved faces of two solids that lie nearly on one surface without being
// on it: spheres whose centres or radii, cylinders whose axes or radii
// differ by a hair. The region between two such faces is a band thinner
// than the gap all over, which a check that pushes its samples deeper
// than that into a body steps across without seeing.

#include <optional>
#include <span>

#include "kernel/boolean/coincident_faces.hpp"
#include "kernel/boolean/face_triangles.hpp"
#include "kernel/topology/body.hpp"

namespace lv::boolean {

// The smallest gap of a sphere or cylinder face of one solid and a face of
// the other on a surface of the same kind (not the same surface within
// `above` where either signature is fitted, within their rounding where
// both are read off the faces' own surfaces: signature_rounding), whose
// boxes come within `below` of each other: the farthest
// their surfaces lie apart where the faces face each other, where that is
// below `below` (under `above` too, for cylinders whose axes cross at a
// hair of an angle). Faces and signatures in face order
// (face_signature of each record's face); none where no pair lies that
// close all over.
[[nodiscard]] std::optional<double> nested_surface_gap(std::span<const FaceTriangles> faces_a,
                                                       std::span<const FaceSignature> signatures_a,
                                                       std::span<const FaceTriangles> faces_b,
                                                       std::span<const FaceSignature> signatures_b, double above,
                                                       double below);

// The same of two solids without their meshes at hand: the signatures
// (face_signature at `scale`) of the faces of each near the other's box,
// and meshes at `tol` only of the sphere and cylinder faces whose surfaces
// come within `below` of one of the other's (concentric spheres, nearly
// coaxial lines of one radius within `below`).
[[nodiscard]] std::optional<double> nested_surface_gap(const topology::Solid& a, const topology::Solid& b,
                                                       double scale, double tol, double above, double below);

}  // namespace lv::boolean
