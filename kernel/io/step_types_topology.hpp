#pragma once
// Holders of the topology entities: vertices, edges, loops, face bounds,
// faces, shells and the solid and surface models built from shells, with
// the choices of an edge, a face and a shell. Nothing here checks that
// loops close or that shells are closed.

#include <string>
#include <variant>
#include <vector>

#include "kernel/io/step_types_surface.hpp"

namespace lv::io::step_types {

struct VertexPointHolder {
  Label name;
  PlaceHolder<CartesianPointHolder> vertex_geometry;
};

struct EdgeCurveHolder {
  Label name;
  PlaceHolder<VertexPointHolder> edge_start;
  PlaceHolder<VertexPointHolder> edge_end;
  PlaceHolder<CurveAnyHolder> edge_geometry;
  bool same_sense = true;
};

// The oriented records keep only the attributes the schema does not derive.
struct OrientedEdgeHolder {
  Label name;
  PlaceHolder<EdgeCurveHolder> edge_element;
  bool orientation = true;
};

struct EdgeAnyHolder : std::variant<Box<EdgeCurveHolder>, Box<OrientedEdgeHolder>> {
  using variant::variant;
};

struct EdgeLoopHolder {
  Label name;
  std::vector<PlaceHolder<EdgeAnyHolder>> edge_list;
};

struct VertexLoopHolder {
  Label name;
  PlaceHolder<VertexPointHolder> loop_vertex;
};

// FACE_BOUND and FACE_OUTER_BOUND alike; which one it was is not kept.
struct FaceBoundHolder {
  Label name;
  PlaceHolder<EdgeLoopHolder> bound;
  bool orientation = true;
};

// FACE_SURFACE and ADVANCED_FACE alike.
struct FaceSurfaceHolder {
  Label name;
  std::vector<PlaceHolder<FaceBoundHolder>> bounds;
  PlaceHolder<SurfaceAnyHolder> face_geometry;
  bool same_sense = true;
};

struct OrientedFaceHolder {
  Label name;
  PlaceHolder<FaceSurfaceHolder> face_element;
  bool orientation = true;
};

struct FaceAnyHolder : std::variant<Box<FaceSurfaceHolder>, Box<OrientedFaceHolder>> {
  using variant::variant;
};

// OPEN_SHELL and CLOSED_SHELL alike.
struct ShellHolder {
  Label name;
  std::vector<PlaceHolder<FaceAnyHolder>> cfs_faces;
};

struct OrientedShellHolder {
  Label name;
  PlaceHolder<ShellHolder> shell_element;
  bool orientation = true;
};

struct ShellAnyHolder : std::variant<Box<ShellHolder>, Box<OrientedShellHolder>> {
  using variant::variant;
};

// MANIFOLD_SOLID_BREP, BREP_WITH_VOIDS and FACETED_BREP; the first and the
// last have no voids.
struct ManifoldSolidBrepHolder {
  Label name;
  PlaceHolder<ShellAnyHolder> outer;
  std::vector<PlaceHolder<OrientedShellHolder>> voids;
};

struct ShellBasedSurfaceModelHolder {
  Label name;
  std::vector<PlaceHolder<ShellAnyHolder>> sbsm_boundary;
};

}  // namespace lv::io::step_types
