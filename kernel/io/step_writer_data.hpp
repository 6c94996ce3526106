#pragma once
// The STEP writer's DATA section and the whole file: the shapes a body is
// written as, the numbering of every entity before the first line, the
// fixed product and context entities #1 to #15, the topology and point
// entities of every shell, and the file text around them.
//
// Every entity gets its number before anything is written, from counts
// known in advance (loop lengths and the geometry counts), so the text is
// written in one forward pass, entity numbers rising line by line within a
// shell. Nothing is shared between blocks: every face writes its own surface
// and every edge its own curve.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/io/step_edge_form.hpp"
#include "kernel/io/step_export_curve.hpp"
#include "kernel/io/step_literals.hpp"
#include "kernel/io/step_writer_geometry.hpp"
#include "kernel/io/step_writer_header.hpp"
#include "kernel/io/step_writer_values.hpp"
#include "kernel/topology/compressed.hpp"

namespace lv::io {

// Ids 1 to 15 are the fixed prologue; shapes are numbered from 16.
inline constexpr StepId kFirstShapeId = 16;
inline constexpr double kStepLengthUncertainty = 1e-6;
// A model smaller than this across (in millimetres) writes an uncertainty
// of the same share of its own size instead.
inline constexpr double kStepUncertaintyFullSize = 0.1;
// The length uncertainty a file gives a model of the given size (the
// diagonal of its vertices' box): kStepLengthUncertainty, or where the
// model is larger than a metre the fit tolerance of its size, which its
// fitted curves may stand off their faces by. A reader takes the
// uncertainty for its own precision: held to 1e-6, it found the fitted
// curves of a model 2e4 across off their faces and projected them again,
// and read its volume up to 3e-5 off. A model under kStepUncertaintyFullSize
// across takes 1e-5 of its size (still a thousand times its fit tolerance):
// held to 1e-6, a model 9e-4 across with vertices 2.4e-7 apart had them
// taken for one by the reader, which read its volume 2.7e-7 off. Without a
// size (no vertices) the file keeps 1e-6.
[[nodiscard]] inline double step_length_uncertainty(double size) noexcept {
  if (size > 0.0 && size < kStepUncertaintyFullSize) {
    return kStepLengthUncertainty * (size / kStepUncertaintyFullSize);
  }
  return std::fmax(kStepLengthUncertainty, step_fit_tolerance(size));
}
inline constexpr std::string_view kEmptySolidMessage = "empty solid!";
inline constexpr std::string_view kShellWithoutFacesMessage = "a shell without faces cannot be written to STEP";

// One thing the writer writes for a body, in the order of the bodies: a
// solid (its first shell the outer one, the others voids, each facing out
// of its void and written used reversed) or the open shell of a mesh-only
// body. Every edge curve has passed through
// curve_for_step_export (step_export_curve.hpp).
using StepShape = std::variant<topology::CompressedSolid, topology::CompressedShell>;

// Replaces every edge curve of the shell by curve_for_step_export of it.
void prepare_step_shell(topology::CompressedShell& shell);

// The entity numbers of one shell. The face, edge and vertex lists are the
// shell's own; the layout refers to the shell, which must outlive it.
struct StepShellLayout {
  const topology::CompressedShell* shell = nullptr;
  std::vector<StepId> face_ids;     // first id of every face block
  std::vector<StepId> surface_ids;  // per face
  std::vector<StepSurfaceForm> surface_forms;
  std::vector<std::optional<StepChart>> charts;  // per face
  std::vector<StepEdgeForm> edge_forms;           // per edge
  std::vector<StepId> curve_ids;  // per edge
  StepId shell_id = 0;
  StepId first_edge_id = 0;
  StepId first_vertex_id = 0;
  StepId first_point_id = 0;
  // The one context of the shell's parameter-space curves (0: the shell has
  // none), numbered after its edge curves.
  StepId pcurve_context_id = 0;
  bool open = false;  // OPEN_SHELL when set, CLOSED_SHELL otherwise

  // The first id after the shell.
  [[nodiscard]] StepId end_id() const { return first_point_id + shell->vertices.size(); }
};

// Numbers a shell from `start` (its shell entity): face blocks (1 + the sum
// of loop lengths + 2 per loop; 5 for a face without loops), edges,
// vertices, one block per face surface, one per edge curve, the context of
// the parameter-space curves when an edge has one, points. Refuses
// a shell without faces and one whose edges or loops name vertices or edges
// it does not have.
[[nodiscard]] std::expected<StepShellLayout, std::string> layout_step_shell(const topology::CompressedShell& shell,
                                                                           StepId start, bool open);

struct StepSolidNumbering {
  StepId solid_id = 0;                  // MANIFOLD_SOLID_BREP or BREP_WITH_VOIDS
  std::vector<StepShellLayout> shells;  // the outer shell first
};
struct StepShellNumbering {
  StepShellLayout shell;  // its SHELL_BASED_SURFACE_MODEL is the shell id - 1
};
using StepShapeNumbering = std::variant<StepSolidNumbering, StepShellNumbering>;

// The ids a shape uses, its own entity included; 0 for a solid without
// shells.
[[nodiscard]] std::uint64_t step_shape_id_count(const StepShapeNumbering& numbering);

// A placed copy of one of the shapes: the shape is written once, as the
// solid of a representation of its own, and every copy of it is a
// MAPPED_ITEM of #10 that carries that representation to the copy's frame
// (its origin, z axis and x direction: a rigid motion, both directions unit
// and at right angles).
struct StepInstance {
  std::size_t shape = 0;  // index into the shapes
  core::Point3 location;
  core::Vector3 axis{0.0, 0.0, 1.0};
  core::Vector3 ref{1.0, 0.0, 0.0};
};

// The ids of the placed copies, numbered after the last shape: the one
// identity frame every mapped representation is placed by (its
// AXIS2_PLACEMENT_3D, point and two directions), then per mapped shape its
// ADVANCED_BREP_SHAPE_REPRESENTATION and REPRESENTATION_MAP, then per copy
// its MAPPED_ITEM and the four entities of its frame.
struct StepInstanceNumbering {
  StepId origin_id = 0;
  std::vector<StepId> map_ids;       // per shape; 0 for a shape #10 lists itself
  std::vector<StepId> instance_ids;  // per copy
};

// The input of the DATA section: the shapes with their numbering, the
// placed copies, the length uncertainty and unit prefix, and the next free
// id. The numbering refers into the shapes, so the record moves but never
// copies.
struct StepData {
  std::vector<StepShape> shapes;
  std::vector<StepShapeNumbering> numbering;
  std::vector<StepInstance> instances;
  StepInstanceNumbering instance_numbering;
  double length_uncertainty = kStepLengthUncertainty;
  SiPrefix length_prefix = SiPrefix::Milli;
  StepId next_id = kFirstShapeId;

  StepData() = default;
  StepData(StepData&&) = default;
  StepData& operator=(StepData&&) = default;
  StepData(const StepData&) = delete;
  StepData& operator=(const StepData&) = delete;
};

// Numbers the shapes from id 16 in order: a shell's model entity, then its
// shell; a solid's entity, its outer shell, and each void shell after the
// ORIENTED_CLOSED_SHELL that holds the previous shell's end id. Fails with
// "empty solid!" for a solid without shells and with the layout's refusals.
[[nodiscard]] std::expected<StepData, std::string> number_step_shapes(std::vector<StepShape> shapes);
// The same, then the copies (none: the file of the shapes alone). #10 lists
// every shape no copy names, in shape order, then the copies' MAPPED_ITEMs in
// their order; a shape some copy names is written only through its copies.
// Fails, besides, with kBadInstanceMessage for a copy naming no shape or an
// open shell.
inline constexpr std::string_view kBadInstanceMessage = "a placed copy must name one of the solids written";
[[nodiscard]] std::expected<StepData, std::string> number_step_shapes(std::vector<StepShape> shapes,
                                                                     std::vector<StepInstance> instances);

// The DATA section body: the prologue, #10 listing every shape's entity
// (and the copies), the context and units, every shape, then the copies.
bool write_step_data(const StepData& data, StepSink& sink);

// One shell: its shell entity, the faces with their bounds, loops and
// oriented edges, the edges, the vertices, the surfaces, the curves and the
// points.
bool write_step_entities(const StepShellLayout& layout, StepSink& sink);

// Whether a face's surface, as the kernel orients it, agrees with the
// natural orientation of the entity the writer makes of it; the face's
// same_sense is this equal to the face's orientation flag.
[[nodiscard]] bool step_surface_natural_sense(const geometry::Surface& surface);

// The whole file: "ISO-10303-21;", the header, "DATA;", the DATA section,
// "ENDSEC;" and "END-ISO-10303-21;", each line ended by a line feed; or the
// first failure of a writer, and then no text.
[[nodiscard]] std::expected<std::string, std::string> write_step_file(const StepHeader& header, const StepData& data);

}  // namespace lv::io
