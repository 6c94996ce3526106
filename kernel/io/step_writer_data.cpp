#include "kernel/io/step_writer_data.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/io/step_export_curve.hpp"
#include "kernel/geometry/processor.hpp"
#include "kernel/geometry/surface_probe.hpp"

namespace lv::io {
namespace {

// The box of shells' vertices, and its diagonal: 0 where there are none.
struct VertexBox {
  core::Point3 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                  std::numeric_limits<double>::infinity()};
  core::Point3 hi{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                  -std::numeric_limits<double>::infinity()};
  void add(const topology::CompressedShell& shell) {
    for (const core::Point3& p : shell.vertices) {
      lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
      hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
  }
  [[nodiscard]] double size() const {
    if (!(lo.x <= hi.x)) return 0.0;
    const double d = core::distance(lo, hi);
    return std::isfinite(d) ? d : 0.0;
  }
};

double shell_size(const topology::CompressedShell& shell) {
  VertexBox box;
  box.add(shell);
  return box.size();
}

// The diagonal of the box of every shape's vertices.
double step_shapes_size(const std::vector<StepShape>& shapes) {
  VertexBox box;
  for (const StepShape& shape : shapes) {
    if (const auto* shell = std::get_if<topology::CompressedShell>(&shape)) {
      box.add(*shell);
    } else {
      for (const auto& boundary : std::get<topology::CompressedSolid>(shape).boundaries) box.add(boundary);
    }
  }
  return box.size();
}

using geometry::Overloaded;

using geometry::detail::as_variant;

// The fixed product and context entities before #10.
constexpr std::string_view kPrologue =
    "#1 = APPLICATION_PROTOCOL_DEFINITION('international standard', 'automotive_design', 2000, #2);\n"
    "#2 = APPLICATION_CONTEXT('core data for automotive mechanical design processes');\n"
    "#3 = SHAPE_DEFINITION_REPRESENTATION(#4, #10);\n"
    "#4 = PRODUCT_DEFINITION_SHAPE('','', #5);\n"
    "#5 = PRODUCT_DEFINITION('design','', #6, #9);\n"
    "#6 = PRODUCT_DEFINITION_FORMATION('','', #7);\n"
    "#7 = PRODUCT('','','', (#8));\n"
    "#8 = PRODUCT_CONTEXT('', #2, 'mechanical');\n"
    "#9 = PRODUCT_DEFINITION_CONTEXT('part definition', #2, 'design');\n";

// The representation context; the line of GEOMETRIC_REPRESENTATION_CONTEXT
// deliberately ends in a blank, as every file written so far has it.
constexpr std::string_view kContext =
    "#11 = (\n"
    "    GEOMETRIC_REPRESENTATION_CONTEXT(3) \n"
    "    GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#15))\n"
    "    GLOBAL_UNIT_ASSIGNED_CONTEXT((#12, #13, #14))\n"
    "    REPRESENTATION_CONTEXT('Context #1', '3D Context with UNIT and UNCERTAINTY')\n"
    ");\n";

constexpr std::string_view kAngleUnits =
    "#13 = ( NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.) );\n"
    "#14 = ( NAMED_UNIT(*) SI_UNIT($,.STERADIAN.) SOLID_ANGLE_UNIT() );\n";

// Rotation of the generating curve by half a turn, with the sine of pi as
// the double arithmetic gives it: the side test depends on these exact
// values.
constexpr double kHalfTurnCos = -1.0;
constexpr double kHalfTurnSin = 1.2246467991473532e-16;
constexpr double kLengthTolerance = 1e-6;

core::Vector3 rotate_half_turn(core::Vector3 axis, core::Vector3 v) {
  const double c = kHalfTurnCos;
  const double s = kHalfTurnSin;
  const double t = 1.0 - c;
  const double x = axis.x, y = axis.y, z = axis.z;
  const core::Matrix3 r{{t * x * x + c, t * x * y + s * z, t * x * z - s * y},
                        {t * x * y - s * z, t * y * y + c, t * y * z + s * x},
                        {t * x * z + s * y, t * y * z - s * x, t * z * z + c}};
  return r * v;
}

// The point X of the revolution at the middle of its curve's range turned by
// half a turn, and the unit normal N there (NaN where the surface has none).
struct RevolutionProbe {
  core::Point3 x;
  core::Vector3 normal;
};

RevolutionProbe probe_revolution(const geometry::Surface& surface, const geometry::RevolutionSurface& rev) {
  const auto [t0, t1] = geometry::curve_range_tuple(rev.entity.curve);
  const double t = (t0 + t1) / 2.0;
  const core::Point3 o = rev.entity.revolution.origin;
  const core::Point3 c = geometry::curve_subs(rev.entity.curve, t);
  const core::Point3 turned = o + rotate_half_turn(rev.entity.revolution.axis, c - o);
  const double pi = std::numbers::pi;
  const auto [u, v] = geometry::entity_parameters(rev.orientation, t, pi);
  const auto normal = geometry::surface_normal_in_adapter(surface, u, v);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  return {core::transform_point(rev.transform, turned), normal.value_or(core::Vector3{nan, nan, nan})};
}

core::Vector3 radial(core::Point3 x, core::Point3 location, core::Vector3 axis) {
  const core::Vector3 d = x - location;
  return d - axis * core::dot(d, axis);
}

bool all_within(core::Vector3 v, double tol) {
  return std::abs(v.x) <= tol && std::abs(v.y) <= tol && std::abs(v.z) <= tol;
}

template <class Entity>
bool quadric_sense(const geometry::Processor<Entity>& p) {
  if (!transform_is_similarity(p.transform).holds) return true;
  // A NaN determinant counts as not positive.
  return core::determinant(p.transform) > 0.0 ? p.orientation : !p.orientation;
}

// Of a surface of revolution written in `form` (the entity decided for its
// face, whose profile may be one the writer fitted): a cylinder and a cone
// face out from their axis, a surface written as such has its angle's way
// cross its profile's, and a net keeps the kernel's orientation.
bool revolution_sense(const geometry::Surface& surface, const geometry::RevolutionSurface& rev,
                      const StepSurfaceForm& form) {
  if (const CylinderFrame* cylinder = form.cylinder()) {
    const RevolutionProbe probe = probe_revolution(surface, rev);
    return core::dot(probe.normal, radial(probe.x, cylinder->location, cylinder->axis)) > 0.0;
  }
  if (const ConeFrame* cone = form.cone()) {
    const RevolutionProbe probe = probe_revolution(surface, rev);
    const core::Vector3 r = radial(probe.x, cone->location, cone->axis);
    if (all_within(r, kLengthTolerance)) return true;
    const core::Vector3 outward = r / core::magnitude(r) - cone->axis * std::tan(cone->semi_angle);
    return core::dot(probe.normal, outward) > 0.0;
  }
  if (const auto swept = form.swept_natural_sense()) return *swept;
  return true;
}

// step_surface_natural_sense of a surface written in `form`; `form` is
// made only for a surface of revolution, where none is given.
bool written_natural_sense(const geometry::Surface& surface, const StepSurfaceForm* form) {
  return std::visit(Overloaded{
                        [](const geometry::SphericalSurface& s) { return quadric_sense(s); },
                        [](const geometry::ToroidalSurface& s) { return quadric_sense(s); },
                        [&](const geometry::RevolutionSurface& s) {
                          return form != nullptr ? revolution_sense(surface, s, *form)
                                                 : revolution_sense(surface, s, StepSurfaceForm(surface));
                        },
                        [](const auto&) { return true; },
                    },
                    as_variant(surface));
}

// Every face block's size: 1 + the sum of (loop length + 2); 5 without
// loops (bound, vertex loop, vertex and its point on the surface).
constexpr std::uint64_t kLooplessFaceIds = 5;

std::uint64_t face_block_ids(const topology::CompressedFace& face) {
  if (face.boundaries.empty()) return kLooplessFaceIds;
  std::uint64_t n = 1;
  for (const auto& loop : face.boundaries) n += loop.size() + 2;
  return n;
}

void put_logical(StepSink& sink, bool value) { sink.put(value ? ".T." : ".F."); }

void write_face(const StepShellLayout& layout, std::size_t f, StepSink& sink) {
  const topology::CompressedFace& face = layout.shell->faces[f];
  const StepId id = layout.face_ids[f];
  const StepId surface = layout.surface_ids[f];
  const bool same_sense = written_natural_sense(face.surface, &layout.surface_forms[f]) == face.orientation;
  sink.begin(id);
  sink.put("ADVANCED_FACE('', (");
  if (face.boundaries.empty()) {
    sink.put_id(id + 1);
    sink.put("), ");
    sink.put_id(surface);
    sink.put(", ");
    put_logical(sink, same_sense);
    sink.put(");\n");
    sink.begin(id + 1);
    sink.put("FACE_BOUND('', ");
    sink.put_id(id + 2);
    sink.put(", .T.);\n");
    sink.begin(id + 2);
    sink.put("VERTEX_LOOP('', ");
    sink.put_id(id + 3);
    sink.put(");\n");
    sink.begin(id + 3);
    sink.put("VERTEX_POINT('', ");
    sink.put_id(id + 4);
    sink.put(");\n");
    sink.begin(id + 4);
    sink.put("POINT_ON_SURFACE('', ");
    sink.put_id(surface);
    sink.put(", 0.0, 0.0);\n");
    return;
  }
  StepId bound = id + 1;
  for (std::size_t i = 0; i < face.boundaries.size(); ++i) {
    if (i > 0) sink.put(", ");
    sink.put_id(bound);
    bound += face.boundaries[i].size() + 2;
  }
  sink.put("), ");
  sink.put_id(surface);
  sink.put(", ");
  put_logical(sink, same_sense);
  sink.put(");\n");
  bound = id + 1;
  for (const auto& loop : face.boundaries) {
    sink.begin(bound);
    sink.put("FACE_BOUND('', ");
    sink.put_id(bound + 1);
    sink.put(", ");
    put_logical(sink, face.orientation);
    sink.put(");\n");
    sink.begin(bound + 1);
    sink.put("EDGE_LOOP('', ");
    step_write_ref_range(sink, {bound + 2, bound + 1 + loop.size(), loop.empty()});
    sink.put(");\n");
    for (std::size_t i = 0; i < loop.size(); ++i) {
      sink.begin(bound + 2 + i);
      sink.put("ORIENTED_EDGE('', *, *, ");
      sink.put_id(layout.first_edge_id + loop[i].index);
      sink.put(", ");
      put_logical(sink, loop[i].orientation);
      sink.put(");\n");
    }
    bound += loop.size() + 2;
  }
}

// The entity a shape is listed by: its solid, or its shell's
// SHELL_BASED_SURFACE_MODEL.
StepId shape_entity_id(const StepShapeNumbering& numbering) {
  return std::visit(Overloaded{
                        [](const StepSolidNumbering& s) { return s.solid_id; },
                        [](const StepShellNumbering& s) { return s.shell.shell_id - 1; },
                    },
                    numbering);
}

bool is_mapped_shape(const StepData& data, std::size_t i) {
  return i < data.instance_numbering.map_ids.size() && data.instance_numbering.map_ids[i] != 0;
}

void write_shape_entity_list(const StepData& data, StepSink& sink) {
  sink.put('(');
  bool first = true;
  const auto item = [&](StepId id) {
    if (!first) sink.put(", ");
    first = false;
    sink.put_id(id);
  };
  for (std::size_t i = 0; i < data.numbering.size(); ++i) {
    if (!is_mapped_shape(data, i)) item(shape_entity_id(data.numbering[i]));
  }
  for (const StepId id : data.instance_numbering.instance_ids) item(id);
  sink.put(')');
}

// "#a = AXIS2_PLACEMENT_3D('', #a+1, #a+2, #a+3);" and its point and two
// directions.
bool write_instance_frame(StepSink& sink, StepId a, core::Point3 location, core::Vector3 axis, core::Vector3 ref) {
  sink.begin(a);
  sink.put("AXIS2_PLACEMENT_3D('', ");
  sink.put_id(a + 1);
  sink.put(", ");
  sink.put_id(a + 2);
  sink.put(", ");
  sink.put_id(a + 3);
  sink.put(");\n");
  return step_write_point3(sink, {location, a + 1}) && step_write_direction3(sink, {axis, a + 2}) &&
         step_write_direction3(sink, {ref, a + 3});
}

// The identity frame, each mapped shape's representation and map, and the
// copies with their frames.
bool write_step_instances(const StepData& data, StepSink& sink) {
  const StepInstanceNumbering& n = data.instance_numbering;
  if (data.instances.empty()) return true;
  if (!write_instance_frame(sink, n.origin_id, {0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, {1.0, 0.0, 0.0})) return false;
  for (std::size_t i = 0; i < data.numbering.size(); ++i) {
    if (!is_mapped_shape(data, i)) continue;
    const StepId r = n.map_ids[i];
    sink.begin(r);
    sink.put("ADVANCED_BREP_SHAPE_REPRESENTATION('', (");
    sink.put_id(shape_entity_id(data.numbering[i]));
    sink.put(", ");
    sink.put_id(n.origin_id);
    sink.put("), #11);\n");
    sink.begin(r + 1);
    sink.put("REPRESENTATION_MAP(");
    sink.put_id(n.origin_id);
    sink.put(", ");
    sink.put_id(r);
    sink.put(");\n");
  }
  for (std::size_t k = 0; k < data.instances.size(); ++k) {
    const StepInstance& instance = data.instances[k];
    const StepId a = n.instance_ids[k];
    sink.begin(a);
    sink.put("MAPPED_ITEM('', ");
    sink.put_id(n.map_ids[instance.shape] + 1);
    sink.put(", ");
    sink.put_id(a + 1);
    sink.put(");\n");
    if (!write_instance_frame(sink, a + 1, instance.location, instance.axis, instance.ref)) return false;
  }
  return sink.ok();
}

bool write_solid(const StepSolidNumbering& solid, StepSink& sink) {
  if (solid.shells.empty()) return sink.fail(std::string(kEmptySolidMessage));
  const StepId b = solid.solid_id;
  sink.begin(b);
  if (solid.shells.size() == 1) {
    sink.put("MANIFOLD_SOLID_BREP('', ");
    sink.put_id(b + 1);
    sink.put(");\n");
    return write_step_entities(solid.shells.front(), sink);
  }
  sink.put("BREP_WITH_VOIDS('', ");
  sink.put_id(b + 1);
  sink.put(", (");
  for (std::size_t i = 1; i < solid.shells.size(); ++i) {
    if (i > 1) sink.put(", ");
    sink.put_id(solid.shells[i].shell_id - 1);
  }
  sink.put("));\n");
  if (!write_step_entities(solid.shells.front(), sink)) return false;
  for (std::size_t i = 1; i < solid.shells.size(); ++i) {
    const StepId t = solid.shells[i].shell_id;
    sink.begin(t - 1);
    sink.put("ORIENTED_CLOSED_SHELL('', *, ");
    sink.put_id(t);
    // Voids are used reversed: their closed shells face out of the void.
    sink.put(", .F.);\n");
    if (!write_step_entities(solid.shells[i], sink)) return false;
  }
  return true;
}

}  // namespace

void prepare_step_shell(topology::CompressedShell& shell) {
  const double size = shell_size(shell);
  for (auto& edge : shell.edges) edge.curve = curve_for_step_export(edge.curve, size);
}

std::expected<StepShellLayout, std::string> layout_step_shell(const topology::CompressedShell& shell, StepId start,
                                                              bool open) {
  if (shell.faces.empty()) return std::unexpected(std::string(kShellWithoutFacesMessage));
  for (const auto& edge : shell.edges) {
    if (edge.vertices[0] >= shell.vertices.size() || edge.vertices[1] >= shell.vertices.size()) {
      return std::unexpected(std::string("a shell edge names a vertex the shell does not have"));
    }
  }
  StepShellLayout layout;
  layout.shell = &shell;
  layout.shell_id = start;
  layout.open = open;
  StepId next = start + 1;
  layout.face_ids.reserve(shell.faces.size());
  for (const auto& face : shell.faces) {
    for (const auto& loop : face.boundaries) {
      for (const auto& use : loop) {
        if (use.index >= shell.edges.size()) {
          return std::unexpected(std::string("a face loop names an edge the shell does not have"));
        }
      }
    }
    layout.face_ids.push_back(next);
    next += face_block_ids(face);
  }
  layout.first_edge_id = next;
  layout.first_vertex_id = next + shell.edges.size();
  next = layout.first_vertex_id + shell.vertices.size();
  // The faces' surfaces and the edges' curves are fitted to one model size.
  const double size = shell_size(shell);
  layout.surface_ids.reserve(shell.faces.size());
  layout.surface_forms.reserve(shell.faces.size());
  for (const auto& face : shell.faces) {
    layout.surface_ids.push_back(next);
    layout.surface_forms.emplace_back(face.surface, 0, size);
    next += layout.surface_forms.back().entity_count();
  }
  // Each edge's uses by the faces, in face order, with the face's written
  // surface for its parameter-space curve.
  layout.charts.reserve(shell.faces.size());
  for (std::size_t f = 0; f < shell.faces.size(); ++f) {
    layout.charts.push_back(layout.surface_forms[f].chart(shell.faces[f].surface));
  }
  std::vector<std::vector<StepEdgeUse>> uses(shell.edges.size());
  for (std::size_t f = 0; f < shell.faces.size(); ++f) {
    const StepChart* chart = layout.charts[f] ? &*layout.charts[f] : nullptr;
    bool pcurve = true;
    // A face on a sphere about its pole: the edge its loops walk both ways
    // (the seam from the pole) and the sense its one loop round the axis
    // turns.
    std::optional<std::uint64_t> pole_seam;
    std::optional<int> pole_turn;
    if (chart != nullptr && chart->kind == StepChart::Kind::Sphere) {
      std::vector<std::uint64_t> walked;
      for (const auto& loop : shell.faces[f].boundaries) {
        for (const auto& use : loop) walked.push_back(use.index);
      }
      std::ranges::sort(walked);
      if (const auto twice = std::ranges::adjacent_find(walked); twice != walked.end()) pole_seam = *twice;
    }
    if (chart != nullptr && chart->kind == StepChart::Kind::Sphere) {
      // A face on a sphere gets parameter-space curves only where its
      // loops keep clear of the poles and do not turn round the axis, or,
      // about a pole, where one loop turns once round the axis and the
      // others round nothing (the seam's own points left out).
      std::vector<std::vector<core::Point3>> loops;
      for (const auto& loop : shell.faces[f].boundaries) {
        std::vector<core::Point3>& points = loops.emplace_back();
        for (const auto& use : loop) {
          if (pole_seam && use.index == *pole_seam) continue;
          const auto& curve = shell.edges[use.index].curve;
          const auto [t0, t1] = geometry::curve_range_tuple(curve);
          if (!std::isfinite(t0) || !std::isfinite(t1)) {
            points.clear();
            break;
          }
          constexpr std::size_t kSteps = 16;
          std::array<double, kSteps> ts;
          for (std::size_t k = 0; k < kSteps; ++k) {
            const double x = static_cast<double>(use.orientation ? k : kSteps - k) / static_cast<double>(kSteps);
            ts[k] = t0 + (t1 - t0) * x;
          }
          // In order along the loop: an intersection's points by one walk
          // (a search of both whole surfaces for each point alone).
          const std::vector<core::Point3> along = geometry::curve_points_along(curve, ts);
          points.insert(points.end(), along.begin(), along.end());
        }
        if (points.empty()) {
          loops.clear();
          break;
        }
      }
      if (pole_seam) {
        if (!loops.empty()) pole_turn = step_sphere_pole_turn(*chart, loops);
        pcurve = pole_turn.has_value();
      } else {
        pcurve = !loops.empty() && step_sphere_loops_charted(*chart, loops);
      }
    }
    std::optional<std::pair<double, double>> hint;
    if (chart != nullptr) {
      std::vector<core::Point3> corners;
      for (const auto& loop : shell.faces[f].boundaries) {
        for (const auto& use : loop) corners.push_back(shell.vertices[shell.edges[use.index].vertices[0]]);
      }
      hint = step_face_hint(*chart, corners);
      // Every corner on the axis (a lune of a ball, its corners the poles):
      // the angles of its edges' middles. A face whose corners stand half a
      // turn apart about the axis (half a surface of revolution) has no mean
      // angle of them: its edges' middles tell which half it is.
      const bool on_axis = !hint && chart->periodic_u();
      if (on_axis || (hint && chart->kind == StepChart::Kind::Revolution)) {
        if (on_axis) corners.clear();
        for (const auto& loop : shell.faces[f].boundaries) {
          for (const auto& use : loop) {
            const auto& curve = shell.edges[use.index].curve;
            const auto [t0, t1] = geometry::curve_range_tuple(curve);
            if (std::isfinite(t0) && std::isfinite(t1)) corners.push_back(geometry::curve_subs(curve, 0.5 * (t0 + t1)));
          }
        }
        hint = step_face_hint(*chart, corners);
      }
    }
    if (pole_turn) {
      // The face's angles run over one turn from the seam's: the loop round
      // the axis leaves the seam there and comes back to it a turn along
      // (a turn back where it turns against the angle). The seam is walked
      // first where the loop comes back to it, then back to the loop's start.
      const auto& seam = shell.edges[*pole_seam].curve;
      const auto [s0, s1] = geometry::curve_range_tuple(seam);
      const auto on_seam = chart->parameters(geometry::curve_subs(seam, 0.5 * (s0 + s1)), std::nullopt);
      if (!on_seam || !std::isfinite(on_seam->first)) {
        pcurve = false;
        pole_turn.reset();
      } else {
        const double from = on_seam->first;
        bool first_walk = true;
        for (const auto& loop : shell.faces[f].boundaries) {
          for (const auto& use : loop) {
            StepEdgeUse u{layout.surface_ids[f], chart, use.orientation, hint, pcurve, std::nullopt};
            if (use.index == *pole_seam) {
              const bool back_end = first_walk == (*pole_turn > 0);
              u.face_hint = std::pair{back_end ? from + core::kTwoPi : from, on_seam->second};
              first_walk = false;
            } else {
              u.turn_from = from;
            }
            uses[use.index].push_back(u);
          }
        }
        continue;
      }
    }
    for (const auto& loop : shell.faces[f].boundaries) {
      for (const auto& use : loop) {
        uses[use.index].push_back({layout.surface_ids[f], chart, use.orientation, hint, pcurve, std::nullopt});
      }
    }
  }
  layout.curve_ids.reserve(shell.edges.size());
  layout.edge_forms.reserve(shell.edges.size());
  for (std::size_t j = 0; j < shell.edges.size(); ++j) {
    const auto& edge = shell.edges[j];
    layout.curve_ids.push_back(next);
    layout.edge_forms.emplace_back(edge.curve, shell.vertices[edge.vertices[0]], shell.vertices[edge.vertices[1]],
                                   std::move(uses[j]), size);
    next += layout.edge_forms.back().entity_count();
  }
  for (const StepEdgeForm& form : layout.edge_forms) {
    if (form.has_pcurves()) {
      layout.pcurve_context_id = next++;
      break;
    }
  }
  layout.first_point_id = next;
  return layout;
}

std::uint64_t step_shape_id_count(const StepShapeNumbering& numbering) {
  return std::visit(Overloaded{
                        [](const StepShellNumbering& s) -> std::uint64_t {
                          return s.shell.end_id() - s.shell.shell_id + 1;
                        },
                        [](const StepSolidNumbering& s) -> std::uint64_t {
                          std::uint64_t n = s.shells.size();
                          for (const auto& shell : s.shells) n += shell.end_id() - shell.shell_id;
                          return n;
                        },
                    },
                    numbering);
}

std::expected<StepData, std::string> number_step_shapes(std::vector<StepShape> shapes) {
  StepData data;
  data.shapes = std::move(shapes);
  data.numbering.reserve(data.shapes.size());
  StepId counter = kFirstShapeId;
  for (const StepShape& shape : data.shapes) {
    if (const auto* shell = std::get_if<topology::CompressedShell>(&shape)) {
      auto layout = layout_step_shell(*shell, counter + 1, true);
      if (!layout) return std::unexpected(std::move(layout.error()));
      data.numbering.emplace_back(StepShellNumbering{std::move(*layout)});
    } else {
      const auto& solid = std::get<topology::CompressedSolid>(shape);
      if (solid.boundaries.empty()) return std::unexpected(std::string(kEmptySolidMessage));
      StepSolidNumbering numbering{counter, {}};
      StepId start = counter + 1;
      for (const auto& shell : solid.boundaries) {
        auto layout = layout_step_shell(shell, start, false);
        if (!layout) return std::unexpected(std::move(layout.error()));
        // The id between two shells holds the next void's
        // ORIENTED_CLOSED_SHELL.
        start = layout->end_id() + 1;
        numbering.shells.push_back(std::move(*layout));
      }
      data.numbering.emplace_back(std::move(numbering));
    }
    counter += step_shape_id_count(data.numbering.back());
  }
  data.next_id = counter;
  data.length_uncertainty = step_length_uncertainty(step_shapes_size(data.shapes));
  return data;
}

std::expected<StepData, std::string> number_step_shapes(std::vector<StepShape> shapes,
                                                        std::vector<StepInstance> instances) {
  auto data = number_step_shapes(std::move(shapes));
  if (!data || instances.empty()) return data;
  for (const StepInstance& instance : instances) {
    if (instance.shape >= data->shapes.size() ||
        !std::holds_alternative<topology::CompressedSolid>(data->shapes[instance.shape])) {
      return std::unexpected(std::string(kBadInstanceMessage));
    }
  }
  StepInstanceNumbering& n = data->instance_numbering;
  StepId next = data->next_id;
  n.origin_id = next;
  next += 4;
  n.map_ids.assign(data->shapes.size(), 0);
  for (const StepInstance& instance : instances) n.map_ids[instance.shape] = 1;
  for (StepId& id : n.map_ids) {
    if (id == 0) continue;
    id = next;
    next += 2;
  }
  n.instance_ids.reserve(instances.size());
  for (std::size_t k = 0; k < instances.size(); ++k) {
    n.instance_ids.push_back(next);
    next += 5;
  }
  data->instances = std::move(instances);
  data->next_id = next;
  return data;
}

bool step_surface_natural_sense(const geometry::Surface& surface) { return written_natural_sense(surface, nullptr); }

bool write_step_entities(const StepShellLayout& layout, StepSink& sink) {
  const topology::CompressedShell& shell = *layout.shell;
  sink.begin(layout.shell_id);
  sink.put(layout.open ? "OPEN_SHELL('', " : "CLOSED_SHELL('', ");
  sink.put('(');
  for (std::size_t f = 0; f < layout.face_ids.size(); ++f) {
    if (f > 0) sink.put(", ");
    sink.put_id(layout.face_ids[f]);
  }
  sink.put("));\n");
  for (std::size_t f = 0; f < shell.faces.size(); ++f) write_face(layout, f, sink);
  for (std::size_t j = 0; j < shell.edges.size(); ++j) {
    const auto& edge = shell.edges[j];
    sink.begin(layout.first_edge_id + j);
    sink.put("EDGE_CURVE('', ");
    sink.put_id(layout.first_vertex_id + edge.vertices[0]);
    sink.put(", ");
    sink.put_id(layout.first_vertex_id + edge.vertices[1]);
    sink.put(", ");
    sink.put_id(layout.curve_ids[j]);
    sink.put(", ");
    put_logical(sink, layout.edge_forms[j].same_sense());
    sink.put(");\n");
  }
  for (std::size_t k = 0; k < shell.vertices.size(); ++k) {
    sink.begin(layout.first_vertex_id + k);
    sink.put("VERTEX_POINT('', ");
    sink.put_id(layout.first_point_id + k);
    sink.put(");\n");
  }
  for (std::size_t f = 0; f < shell.faces.size(); ++f) {
    if (!layout.surface_forms[f].write(layout.surface_ids[f], sink)) return false;
  }
  for (std::size_t j = 0; j < shell.edges.size(); ++j) {
    if (!layout.edge_forms[j].write(layout.curve_ids[j], layout.pcurve_context_id, sink)) return false;
  }
  if (layout.pcurve_context_id != 0) write_step_pcurve_context(layout.pcurve_context_id, sink);
  for (std::size_t k = 0; k < shell.vertices.size(); ++k) {
    if (!step_write_point3(sink, {shell.vertices[k], layout.first_point_id + k})) return false;
  }
  return sink.ok();
}

bool write_step_data(const StepData& data, StepSink& sink) {
  sink.put(kPrologue);
  sink.put("#10 = ADVANCED_BREP_SHAPE_REPRESENTATION('', ");
  write_shape_entity_list(data, sink);
  sink.put(", #11);\n");
  sink.put(kContext);
  sink.put("#12 = ( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(");
  write_si_prefix(sink.text(), data.length_prefix);
  sink.put(",.METRE.) );\n");
  sink.put(kAngleUnits);
  sink.begin(15);
  sink.put("UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(");
  if (!std::isfinite(data.length_uncertainty)) {
    return sink.fail(non_finite_number_message(15, data.length_uncertainty));
  }
  write_step_real(sink.text(), data.length_uncertainty);
  sink.put("), #12, 'distance_accuracy_value','confusion accuracy');\n");
  for (const auto& numbering : data.numbering) {
    const bool written = std::visit(Overloaded{
                                        [&](const StepShellNumbering& s) {
                                          const StepId id = s.shell.shell_id;
                                          sink.begin(id - 1);
                                          sink.put("SHELL_BASED_SURFACE_MODEL('', (");
                                          sink.put_id(id);
                                          sink.put("));\n");
                                          return write_step_entities(s.shell, sink);
                                        },
                                        [&](const StepSolidNumbering& s) { return write_solid(s, sink); },
                                    },
                                    numbering);
    if (!written) return false;
  }
  if (!write_step_instances(data, sink)) return false;
  return sink.ok();
}

std::expected<std::string, std::string> write_step_file(const StepHeader& header, const StepData& data) {
  std::string text;
  // About 50 bytes per entity, up to 85 where spline curves with their
  // parameter-space curves abound: reserving room for 96 spares the copies
  // of a growing text (and the fresh pages each copy touches); untouched
  // room costs nothing.
  constexpr std::size_t kReservedPerEntity = 96;
  constexpr std::size_t kReservedHeader = 1024;
  text.reserve(kReservedHeader + kReservedPerEntity * std::min<std::size_t>(data.next_id, std::size_t{1} << 22));
  StepSink sink(text);
  sink.put("ISO-10303-21;\n");
  if (step_header(header, sink)) {
    sink.put("DATA;\n");
    if (write_step_data(data, sink)) sink.put("ENDSEC;\nEND-ISO-10303-21;\n");
  }
  if (!sink.ok()) return std::unexpected(*sink.error());
  return text;
}

}  // namespace lv::io
