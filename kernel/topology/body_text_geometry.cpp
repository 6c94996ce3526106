/*
 * Writes curves, plane curves, surfaces and knot vectors as JSON and reads them back into geometry
 * objects. A curve or surface is an object holding one member, whose name is the kind and whose
 * value is the payload; the writers visit the variant, and the readers turn the name into an index
 * and switch on it. The two sides call each other recursively, since a curve may hold surfaces and
 * a surface may hold a curve. Readers collect the members of a record first and then check or
 * assemble the whole, and a refusal is reported at the reader's place in the text. No state is
 * shared besides the constant name lists and record specs, so member names and list order must
 * agree between each writer and its reader.
 */
#include "kernel/topology/body_text_geometry.hpp"

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/geometry/geometry_error.hpp"
#include "kernel/geometry/tmesh.hpp"
#include "kernel/geometry/tspline_surface.hpp"
#include "kernel/json/numeric_records.hpp"
#include "kernel/json/record.hpp"
#include "kernel/topology/body_text_support.hpp"

namespace lv::topology {

using core::Point2;
using core::Point3;
using json::JsonError;
using json::JsonWriter;
using json::RecordSpec;
using json::TextReader;
using json::UnknownMembers;

namespace {

// The place of a name in this list is the case number in curve_from_json: 0 is a line and 4, the
// last, falls to the default case. Inserting or moving a name shifts the cases, and the writer
// spells the same names out as literals, so all three places change together.
constexpr std::array<std::string_view, 5> kCurveNames{"Line", "BsplineCurve", "NurbsCurve", "ParameterCurve",
                                                      "IntersectionCurve"};
// Same rule as the list above, but for the switch in curve2d_from_json, and with a different
// order: BsplineCurve is 3 here and 1 there.
constexpr std::array<std::string_view, 5> kCurve2dNames{"Line", "Polyline", "Conic", "BsplineCurve", "NurbsCurve"};
// Used in both directions: the writer picks the name by the value of the UnitConic enumerator, and
// read_conic casts the index back to that enum. The order must therefore be that of the enum.
constexpr std::array<std::string_view, 3> kConicNames{"Ellipse", "Hyperbola", "Parabola"};
// The revolution kind is also read under its older name; both names stand
// at the same place so that the list in the unknown-kind message stays in
// kind order.
constexpr std::array<std::string_view, 8> kSurfaceNames{"Plane",          "BsplineSurface",   "NurbsSurface",
                                                        "RevolutedCurve", "RevolutionSurface", "TsplineSurface",
                                                        "SphericalSurface", "ToroidalSurface"};

// The expectation text handed over with the size 2 wherever a two-element array is read: ranges,
// knot vector pairs, T-mesh points and links.
constexpr std::string_view kPair = "a tuple of size 2";

// ---- Writing ----------------------------------------------------------------

template <class P>
void write_point(JsonWriter& w, const P& p) {
  // The branch is chosen at compile time from the point type. The last branch takes whatever is
  // not one of the three named types, so a new point type needs its own test before it. The
  // rational curves use the wider types: Vector3 in the plane and Vector4 in space.
  if constexpr (std::is_same_v<P, core::Point3>) {
    json::write_point3(w, p);
  } else if constexpr (std::is_same_v<P, core::Point2>) {
    json::write_point2(w, p);
  } else if constexpr (std::is_same_v<P, core::Vector3>) {
    json::write_vector3(w, p);
  } else {
    json::write_vector4(w, p);
  }
}

// Serves plain and rational curves alike; they differ just in the point type, which decides how
// many numbers write_point gives per control point. read_bspline_payload expects these two member
// names.
template <class P>
void write_bspline_payload(JsonWriter& w, const geometry::BsplineCurve<P>& c) {
  w.begin_object();
  w.key("knot_vec");
  knot_vec_to_json(w, c.knot_vec);
  w.key("control_points").begin_array();
  for (const P& p : c.control_points) write_point(w, p);
  w.end_array().end_object();
}

// The first knot vector belongs to the rows and the second to the points within a row, which is
// how the reader measures their lengths. Swapping them would make a non-square surface fail or
// come back with its directions exchanged.
template <class P>
void write_bspline_surface_payload(JsonWriter& w, const geometry::BsplineSurface<P>& s) {
  w.begin_object().key("knot_vecs").begin_array();
  knot_vec_to_json(w, s.knot_vecs.first);
  knot_vec_to_json(w, s.knot_vecs.second);
  w.end_array().key("control_points").begin_array();
  for (const auto& row : s.control_points) {
    w.begin_array();
    for (const P& p : row) write_point(w, p);
    w.end_array();
  }
  w.end_array().end_object();
}

// Wraps any entity with its matrix and orientation flag. The callback must write exactly one JSON
// value, because the key for it has already been written; read_processor takes a matching callback
// for the way back.
template <class E, class WriteEntity>
void write_processor(JsonWriter& w, const geometry::Processor<E>& p, WriteEntity&& write_entity) {
  w.begin_object().key("entity");
  write_entity(p.entity);
  w.key("transform");
  json::write_matrix4(w, p.transform);
  w.member("orientation", p.orientation).end_object();
}

// The three slot kinds are told apart by shape alone. An empty slot is a bare null, an edge with
// interval 1.5 is the array of null and 1.5, and a link to control point 3 with interval 1.5 is
// the array of 3 and 1.5. read_tspline decides by the same shapes.
void write_connection(JsonWriter& w, const geometry::TmeshConnection& c) {
  std::visit(geometry::Overloaded{
                 [&](const geometry::TmeshEmptySlot&) { w.null(); },
                 [&](const geometry::TmeshEdgeSlot& e) { w.begin_array().null().float_number(e.knot_interval).end_array(); },
                 [&](const geometry::TmeshPointSlot& p) {
                   w.begin_array().unsigned_integer(p.neighbour).float_number(p.knot_interval).end_array();
                 },
             },
             c);
}

// Points and connections go out as two parallel arrays. A link names its neighbour by index into
// the points array, so the points must be written in mesh order.
void write_tmesh(JsonWriter& w, const geometry::Tmesh& mesh) {
  struct Entry {
    Point3 position;
    Point2 knots;
    geometry::TmeshSlots slots;
  };
  // The data is copied out once, so both passes below walk the same list and entry i of the
  // connections belongs to point i.
  std::vector<Entry> entries;
  entries.reserve(mesh.size());
  for (std::size_t i = 0; i < mesh.size(); ++i) {
    const auto& cp = mesh.control_point(i);
    entries.push_back({cp.point(), cp.knot_coordinates(), cp.slots()});
  }
  w.begin_object().key("points").begin_array();
  for (const Entry& e : entries) {
    w.begin_array();
    json::write_point3(w, e.position);
    w.begin_array().float_number(e.knots.x).float_number(e.knots.y).end_array();
    w.end_array();
  }
  // One entry per point is written, empty slots included, because the reader matches entries to
  // points by position and wants four slots in each.
  w.end_array().key("connections").begin_array();
  for (const Entry& e : entries) {
    w.begin_array();
    for (const auto& c : e.slots) write_connection(w, c);
    w.end_array();
  }
  w.end_array().end_object();
}

// ---- Reading ----------------------------------------------------------------

template <class P>
Read<P> read_point(TextReader& r) {
  if constexpr (std::is_same_v<P, core::Point3>) {
    return json::read_point3(r);
  } else if constexpr (std::is_same_v<P, core::Point2>) {
    return json::read_point2(r);
  } else if constexpr (std::is_same_v<P, core::Vector3>) {
    return json::read_vector3(r);
  } else {
    return json::read_vector4(r);
  }
}

// Appends to the vector without clearing it, so callers pass an empty one. An empty array is no
// error here; the B-spline surface reader refuses missing points itself, while a polyline is
// accepted with none.
template <class P>
Status read_points(TextReader& r, std::vector<P>& out) {
  return json::read_text_sequence(r, [&](std::size_t) -> Status {
    LV_TRY(p, read_point<P>(r));
    out.push_back(*p);
    return {};
  });
}

// Leaves the target untouched when the number cannot be read, and passes the reader's error on.
Status read_f64_into(TextReader& r, double& out) {
  LV_TRY(x, r.read_f64());
  out = *x;
  return {};
}

// The two points of a line: a positional array only.
template <class P>
Read<std::pair<P, P>> read_line_payload(TextReader& r) {
  static const RecordSpec spec{.name = "Line",
                               .members = {{"0"}, {"1"}},
                               .unknown = UnknownMembers::Skip,
                               .type_text = "tuple struct Line",
                               .length_text = "tuple struct Line with 2 elements"};
  // Peeking leaves the value in the stream for the record reader below. The test has to come
  // first, because the records here can be read as objects by member name, and a line given as an
  // object must be refused with the tuple struct wording.
  LV_TRY(kind, r.peek_value());
  if (*kind != json::TokenKind::Array) {
    LV_TRY(found, r.describe_next());
    return std::unexpected(r.error_here(json::invalid_type(*found, "tuple struct Line")));
  }
  std::pair<P, P> out;
  LV_CHECK(json::read_text_record(r, spec, [&](std::size_t i) -> Status {
    LV_TRY(p, read_point<P>(r));
    (i == 0 ? out.first : out.second) = *p;
    return {};
  }));
  return out;
}

template <class P>
Read<geometry::BsplineCurve<P>> read_bspline_payload(TextReader& r) {
  // The index handed to the callback is the place in the member list, so this list and the tests
  // on i must change together. Members with other names are skipped rather than refused.
  static const RecordSpec spec{
      .name = "BsplineCurve_", .members = {{"knot_vec"}, {"control_points"}}, .unknown = UnknownMembers::Skip};
  geometry::KnotVec knots;
  std::vector<P> points;
  LV_CHECK(json::read_text_record(r, spec, [&](std::size_t i) -> Status {
    if (i == 0) {
      LV_TRY(k, knot_vec_from_json(r));
      knots = std::move(*k);
      return {};
    }
    return read_points<P>(r, points);
  }));
  // The curve is built after the whole record is read, so the two members may come in either
  // order. The constructor function does the checking, and its refusal becomes a reader error
  // placed after the payload instead of at the offending number.
  auto curve = geometry::bspline_curve_new(std::move(knots), std::move(points));
  if (!curve) return std::unexpected(r.error_here(geometry::to_string(curve.error())));
  return std::move(*curve);
}

// The kind name sits outside the processor record, so the shape is known before the payload is
// read. Inside, the record nests a trimmed curve, which holds a range, next to a 3 by 3 matrix and
// the orientation flag.
Read<geometry::Conic2D> read_conic(TextReader& r) {
  static const RecordSpec processor{
      .name = "Processor", .members = {{"entity"}, {"transform"}, {"orientation"}}, .unknown = UnknownMembers::Skip};
  static const RecordSpec trimmed{
      .name = "TrimmedCurve", .members = {{"curve"}, {"range"}}, .unknown = UnknownMembers::Skip};
  return read_tagged<geometry::Conic2D>(r, kConicNames, [&](std::size_t kind) -> Read<geometry::Conic2D> {
    // The index from the name list becomes the enum value directly: 0 for Ellipse, 1 for
    // Hyperbola, 2 for Parabola. The range, matrix and flag given here are starting values that
    // the members overwrite.
    geometry::Conic2D conic{geometry::TrimmedCurve<geometry::UnitConic>{static_cast<geometry::UnitConic>(kind), {0.0, 0.0}},
                            core::Matrix3::identity(), true};
    LV_CHECK(json::read_text_record(r, processor, [&](std::size_t i) -> Status {
      switch (i) {
        case 0:
          return json::read_text_record(r, trimmed, [&](std::size_t j) -> Status {
            // The unit curve has no data of its own, its kind being given by the enclosing name,
            // so its one accepted value is null. Anything else is described and refused as not
            // being a unit.
            if (j == 0) {
              LV_TRY(is_null, r.skip_null());
              if (*is_null) return {};
              LV_TRY(found, r.describe_next());
              return std::unexpected(r.error_here(json::invalid_type(*found, "unit")));
            }
            return json::read_text_tuple(r, 2, kPair, [&](std::size_t k) -> Status {
              return read_f64_into(r, k == 0 ? conic.entity.range.first : conic.entity.range.second);
            });
          });
        case 1: {
          LV_TRY(m, json::read_matrix3(r));
          conic.transform = *m;
          return {};
        }
        default: {
          LV_TRY(b, r.read_bool());
          conic.orientation = *b;
          return {};
        }
      }
    }));
    return conic;
  });
}

// ---- Surfaces ------------------------------------------------------------------

template <class P>
Read<geometry::BsplineSurface<P>> read_bspline_surface_payload(TextReader& r) {
  // Collects the knot vectors and the rows straight into the surface and checks them together
  // afterwards, since the checks compare one member with the other.
  static const RecordSpec spec{
      .name = "BsplineSurface_", .members = {{"knot_vecs"}, {"control_points"}}, .unknown = UnknownMembers::Skip};
  geometry::BsplineSurface<P> s;
  LV_CHECK(json::read_text_record(r, spec, [&](std::size_t i) -> Status {
    if (i == 0) {
      return json::read_text_tuple(r, 2, kPair, [&](std::size_t k) -> Status {
        LV_TRY(kv, knot_vec_from_json(r));
        (k == 0 ? s.knot_vecs.first : s.knot_vecs.second) = std::move(*kv);
        return {};
      });
    }
    return json::read_text_sequence(r, [&](std::size_t) -> Status {
      // The row is added before it is read so that its points go directly into place. If reading
      // fails, the half-filled surface is dropped with the error.
      s.control_points.emplace_back();
      return read_points<P>(r, s.control_points.back());
    });
  }));
  // The checks in the order the stored form has always been refused in.
  const auto refuse = [&](const geometry::GeometryError& e) {
    return std::unexpected(r.error_here(geometry::to_string(e)));
  };
  const auto& rows = s.control_points;
  const auto& [ku, kv] = s.knot_vecs;
  // This test must stay first: the checks below read the first row and use its length, and without
  // it an empty array of rows would be indexed.
  if (rows.empty() || rows[0].empty()) return refuse(geometry::EmptyControlPoints{});
  // There must be more knots than control points in each direction. With 4 rows of 3 points, the
  // first vector needs at least 5 knots and the second at least 4; 4 knots for 4 rows are refused.
  if (ku.size() <= rows.size()) return refuse(geometry::TooShortKnotVector{ku.size(), rows.size()});
  if (kv.size() <= rows[0].size()) return refuse(geometry::TooShortKnotVector{kv.size(), rows[0].size()});
  // Taking the first and last knot is valid here because the two tests above have shown both
  // vectors to be non-empty. A vector whose knots all coincide within the tolerance spans no
  // parameter range and is refused.
  if (std::abs(ku.back() - ku.front()) <= geometry::kKnotTolerance ||
      std::abs(kv.back() - kv.front()) <= geometry::kKnotTolerance) {
    return refuse(geometry::ZeroRange{});
  }
  // Every row must be as long as the first. Rows of 3, 3 and 2 points fail at the third, but a
  // knot vector that is too short is reported ahead of this.
  for (const auto& row : rows) {
    if (row.size() != rows[0].size()) return refuse(geometry::IrregularControlPoints{});
  }
  return s;
}

// Reads the wrapper that write_processor writes, with the entity left to the callback.
// Revolutions, spheres and tori share it; read_conic has its own copy of the steps because its
// matrix is 3 by 3.
template <class E, class ReadEntity>
Read<geometry::Processor<E>> read_processor(TextReader& r, ReadEntity&& read_entity) {
  static const RecordSpec spec{
      .name = "Processor", .members = {{"entity"}, {"transform"}, {"orientation"}}, .unknown = UnknownMembers::Skip};
  // Starts empty and is filled by the first member. The matrix and flag start as identity and true
  // and are overwritten when their members are read.
  std::optional<E> entity;
  core::Matrix4 transform = core::Matrix4::identity();
  bool orientation = true;
  LV_CHECK(json::read_text_record(r, spec, [&](std::size_t i) -> Status {
    switch (i) {
      case 0: {
        LV_TRY(e, read_entity(r));
        entity.emplace(std::move(*e));
        return {};
      }
      case 1: {
        LV_TRY(m, json::read_matrix4(r));
        transform = *m;
        return {};
      }
      default: {
        LV_TRY(b, r.read_bool());
        orientation = *b;
        return {};
      }
    }
  }));
  // The entity is dereferenced without a test, so this line depends on read_text_record failing
  // when a required member is absent. Marking the entity as optional in the spec would call for a
  // check here.
  return geometry::Processor<E>{std::move(*entity), transform, orientation};
}

// The profile is read with curve_from_json, so it may be any curve kind, including one that holds
// surfaces, and nesting is possible to any depth the text gives. Origin and axis are stored as
// read.
Read<geometry::RevolvedCurve> read_revolved_curve(TextReader& r) {
  static const RecordSpec spec{
      .name = "RevolutionSurface", .members = {{"curve"}, {"revolution"}}, .unknown = UnknownMembers::Skip};
  static const RecordSpec revolution{
      .name = "Revolution", .members = {{"origin"}, {"axis"}}, .unknown = UnknownMembers::Skip};
  geometry::RevolvedCurve out;
  LV_CHECK(json::read_text_record(r, spec, [&](std::size_t i) -> Status {
    if (i == 0) {
      LV_TRY(c, curve_from_json(r));
      out.curve = std::move(*c);
      return {};
    }
    return json::read_text_record(r, revolution, [&](std::size_t j) -> Status {
      if (j == 0) {
        LV_TRY(p, json::read_point3(r));
        out.revolution.origin = *p;
      } else {
        LV_TRY(v, json::read_vector3(r));
        out.revolution.axis = *v;
      }
      return {};
    });
  }));
  return out;
}

// Holds just centre and radius; placement and orientation come from the processor record around
// it.
Read<geometry::Sphere> read_sphere(TextReader& r) {
  static const RecordSpec spec{.name = "Sphere", .members = {{"center"}, {"radius"}}, .unknown = UnknownMembers::Skip};
  geometry::Sphere s;
  LV_CHECK(json::read_text_record(r, spec, [&](std::size_t i) -> Status {
    if (i == 1) return read_f64_into(r, s.radius);
    LV_TRY(p, json::read_point3(r));
    s.center = *p;
    return {};
  }));
  return s;
}

// Indexes 1 and 2 are the two radii and the remaining index 0 is the centre, following the order
// of the member list.
Read<geometry::Torus> read_torus(TextReader& r) {
  static const RecordSpec spec{.name = "Torus",
                               .members = {{"center"}, {"large_radius"}, {"small_radius"}},
                               .unknown = UnknownMembers::Skip};
  geometry::Torus t;
  LV_CHECK(json::read_text_record(r, spec, [&](std::size_t i) -> Status {
    if (i == 1) return read_f64_into(r, t.large_radius);
    if (i == 2) return read_f64_into(r, t.small_radius);
    LV_TRY(p, json::read_point3(r));
    t.center = *p;
    return {};
  }));
  return t;
}

// Clears one connection; a link is cleared at its far end too. Nothing to
// clear is not an error here (the reader ignores the outcome).
void remove_tmesh_connection(geometry::Tmesh& mesh, std::size_t p, geometry::TmeshDirection d) {
  // The neighbour must be looked up before the point's own slot is overwritten, as that slot is
  // where it is recorded. If point 2 links to point 5, the opposite slot of 5 is emptied first and
  // then the slot of 2. The index p itself is not checked, so the caller must know it is in range.
  auto& cp = mesh.control_point(p);
  if (auto q = cp.neighbour(d); q && *q < mesh.size()) {
    mesh.control_point(*q).set_connection(geometry::opposite(d), geometry::TmeshEmptySlot{});
  }
  cp.set_connection(d, geometry::TmeshEmptySlot{});
}

// Works in two phases: first both arrays are read into plain lists, then the mesh is built. A link
// may name a point that comes later, or the connections may precede the points in the text, so
// nothing can be linked while reading.
Read<geometry::TsplineSurface> read_tspline(TextReader& r) {
  static const RecordSpec spec{
      .name = "TmeshRecord", .members = {{"points"}, {"connections"}}, .unknown = UnknownMembers::Skip};
  std::vector<std::pair<Point3, Point2>> points;
  std::vector<geometry::TmeshSlots> connections;
  LV_CHECK(json::read_text_record(r, spec, [&](std::size_t i) -> Status {
    if (i == 0) {
      return json::read_text_sequence(r, [&](std::size_t) -> Status {
        std::pair<Point3, Point2> entry;
        LV_CHECK(json::read_text_tuple(r, 2, kPair, [&](std::size_t k) -> Status {
          if (k == 0) {
            LV_TRY(p, json::read_point3(r));
            entry.first = *p;
            return {};
          }
          return json::read_text_tuple(r, 2, kPair, [&](std::size_t m) -> Status {
            return read_f64_into(r, m == 0 ? entry.second.x : entry.second.y);
          });
        }));
        points.push_back(entry);
        return {};
      });
    }
    return json::read_text_sequence(r, [&](std::size_t) -> Status {
      geometry::TmeshSlots slots;
      // Exactly four slots are expected, and the position in the array is the slot index, the same
      // order in which write_tmesh walks the slots.
      LV_CHECK(json::read_text_tuple(r, 4, "an array of length 4", [&](std::size_t d) -> Status {
        LV_TRY(is_null, r.skip_null());
        if (*is_null) {
          slots[d] = geometry::TmeshEmptySlot{};
          return {};
        }
        // Stays empty when the first element is null, which is what separates an edge from a link.
        // The array of null and 2.0 gives an edge slot with interval 2.0; the array of 3 and 2.0
        // gives a link to point 3. Whether point 3 exists is tested later, once all points are
        // known.
        std::optional<std::uint64_t> target;
        double interval = 0.0;
        LV_CHECK(json::read_text_tuple(r, 2, kPair, [&](std::size_t k) -> Status {
          if (k == 1) return read_f64_into(r, interval);
          LV_TRY(first_null, r.skip_null());
          if (*first_null) return {};
          LV_TRY(j, r.read_unsigned("usize"));
          target = *j;
          return {};
        }));
        if (target) {
          slots[d] = geometry::TmeshPointSlot{static_cast<std::size_t>(*target), interval};
        } else {
          slots[d] = geometry::TmeshEdgeSlot{interval};
        }
        return {};
      }));
      connections.push_back(slots);
      return {};
    });
  }));

  // Entry i is applied to control point i, so a surplus entry would index past the end of the
  // mesh. Fewer entries than points are accepted, and the points left over have no entry of their
  // own applied.
  if (connections.size() > points.size()) {
    return std::unexpected(r.error_here("invalid T-mesh: more connection entries than control points"));
  }
  geometry::Tmesh mesh;
  // All points are added before any connection is made, so that indexes are final and a link can
  // reach forward. The knot coordinates are left aside until the end.
  for (const auto& [position, _] : points) mesh.add_control_point(position);
  for (std::size_t i = 0; i < connections.size(); ++i) {
    for (const geometry::TmeshDirection d : geometry::kTmeshDirections) {
      const auto& entry = connections[i][geometry::slot_index(d)];
      auto& cp = mesh.control_point(i);
      if (std::holds_alternative<geometry::TmeshEmptySlot>(entry)) {
        // An empty entry also undoes a link made earlier from the other side. If point 0 was
        // linked to point 1 and the matching slot of point 1 is then stored as null, both ends end
        // up empty, so the later entry decides.
        remove_tmesh_connection(mesh, i, d);
      } else if (const auto* edge = std::get_if<geometry::TmeshEdgeSlot>(&entry)) {
        // The interval is applied only where the slot is an edge at this moment; a slot that an
        // earlier entry has linked or emptied keeps that state.
        if (cp.connection_type(d) == geometry::TmeshConnectionType::Edge) cp.set_connection(d, *edge);
      } else {
        const auto& link = std::get<geometry::TmeshPointSlot>(entry);
        // Made already from its other end (whose far end need not be this
        // entry's target).
        if (cp.connection_type(d) == geometry::TmeshConnectionType::Point) continue;
        remove_tmesh_connection(mesh, i, d);
        // Must come before the next removal, which indexes the mesh with the neighbour unchecked.
        // In a mesh of 4 points the highest valid neighbour is 3, and 4 is refused.
        if (link.neighbour >= mesh.size()) {
          return std::unexpected(
              r.error_here("invalid T-mesh: a connection names a control point that does not exist"));
        }
        // The slot at the far end is emptied as well, so that both ends are free when the link is
        // made. If that slot was linked to a third point, the third point's end is cleared too,
        // leaving no one-sided link behind.
        remove_tmesh_connection(mesh, link.neighbour, geometry::opposite(d));
        if (auto made = geometry::connect_tmesh_points(mesh, i, link.neighbour, d, link.knot_interval); !made) {
          return std::unexpected(r.error_here(geometry::to_string(made.error())));
        }
      }
    }
  }
  // Done after all linking so that the stored coordinates are the ones that stand in the finished
  // mesh, whatever the connection steps did to them.
  for (std::size_t i = 0; i < points.size(); ++i) mesh.control_point(i).set_knot_coordinates(points[i].second);
  return geometry::TsplineSurface(std::move(mesh));
}

}  // namespace

// ---- Writers ----------------------------------------------------------------------

void knot_vec_to_json(JsonWriter& w, const geometry::KnotVec& knots) {
  w.begin_array();
  for (double k : knots) w.float_number(k);
  w.end_array();
}

// The surface is written out in full inside the curve, not referred to by index, so a surface used
// by several curves is repeated in each.
void parameter_curve_to_json(JsonWriter& w, const geometry::ParameterCurve& curve) {
  w.begin_object().key("curve");
  curve2d_to_json(w, curve.curve);
  w.key("surface");
  surface_to_json(w, *curve.surface);
  w.end_object();
}

// Writes the one-member object that curve2d_from_json expects. The visitor needs a handler for
// every alternative, so a new kind shows up here at compile time, whereas the name list and the
// reader's switch have to be extended by hand.
void curve2d_to_json(JsonWriter& w, const geometry::Curve2D& curve) {
  w.begin_object();
  std::visit(geometry::Overloaded{
                 [&](const geometry::Line2D& l) {
                   w.key("Line").begin_array();
                   json::write_point2(w, l.p0);
                   json::write_point2(w, l.p1);
                   w.end_array();
                 },
                 [&](const geometry::Polyline2D& p) {
                   w.key("Polyline").begin_array();
                   for (const Point2& q : p.points) json::write_point2(w, q);
                   w.end_array();
                 },
                 [&](const geometry::Conic2D& c) {
                   w.key("Conic").begin_object();
                   // The remainder keeps the index inside the three names whatever value the enum
                   // holds; for the enumerators 0 to 2 it changes nothing.
                   w.key(kConicNames[static_cast<std::size_t>(c.entity.curve) % kConicNames.size()]);
                   // The null stands for the unit curve, whose kind was just written as the key,
                   // and read_conic insists on it.
                   w.begin_object().key("entity").begin_object().key("curve").null();
                   w.key("range").begin_array().float_number(c.entity.range.first).float_number(c.entity.range.second);
                   w.end_array().end_object().key("transform");
                   json::write_matrix3(w, c.transform);
                   w.member("orientation", c.orientation).end_object();
                   w.end_object();
                 },
                 [&](const geometry::BsplineCurve<Point2>& b) {
                   w.key("BsplineCurve");
                   write_bspline_payload(w, b);
                 },
                 [&](const geometry::NurbsCurve2D& b) {
                   w.key("NurbsCurve");
                   write_bspline_payload(w, b);
                 },
             },
             static_cast<const geometry::Curve2D::variant&>(curve));
  w.end_object();
}

// Recursive through the surfaces and the leader of an intersection curve, and through the surface
// of a parameter curve. Output size therefore grows with the nesting.
void curve_to_json(JsonWriter& w, const geometry::Curve& curve) {
  w.begin_object();
  std::visit(geometry::Overloaded{
                 [&](const geometry::Line& l) {
                   w.key("Line").begin_array();
                   json::write_point3(w, l.p0);
                   json::write_point3(w, l.p1);
                   w.end_array();
                 },
                 [&](const geometry::BsplineCurve<Point3>& b) {
                   w.key("BsplineCurve");
                   write_bspline_payload(w, b);
                 },
                 [&](const geometry::NurbsCurve& b) {
                   w.key("NurbsCurve");
                   write_bspline_payload(w, b);
                 },
                 [&](const geometry::ParameterCurve& p) {
                   w.key("ParameterCurve");
                   parameter_curve_to_json(w, p);
                 },
                 [&](const geometry::IntersectionCurve& c) {
                   w.key("IntersectionCurve").begin_object().key("surface0");
                   surface_to_json(w, *c.surface0);
                   w.key("surface1");
                   surface_to_json(w, *c.surface1);
                   w.key("leader");
                   curve_to_json(w, *c.leader);
                   // Comparing addresses tells which of the two boundaries is being written and so
                   // picks its name. An absent boundary is written as null instead of being left
                   // out, so the object has the same five members every time.
                   for (const auto* boundary : {&c.boundary0, &c.boundary1}) {
                     w.key(boundary == &c.boundary0 ? "boundary0" : "boundary1");
                     if (*boundary) {
                       parameter_curve_to_json(w, **boundary);
                     } else {
                       w.null();
                     }
                   }
                   w.end_object();
                 },
             },
             static_cast<const geometry::Curve::variant&>(curve));
  w.end_object();
}

// Three kinds, the revolution, the sphere and the torus, go through write_processor and carry a
// matrix and a flag; the plane, the spline surfaces and the T-spline are written directly.
void surface_to_json(JsonWriter& w, const geometry::Surface& surface) {
  w.begin_object();
  std::visit(geometry::Overloaded{
                 [&](const geometry::Plane& p) {
                   w.key("Plane").begin_object().key("o");
                   json::write_point3(w, p.o);
                   w.key("p");
                   json::write_point3(w, p.p);
                   w.key("q");
                   json::write_point3(w, p.q);
                   w.end_object();
                 },
                 [&](const geometry::BsplineSurface<Point3>& s) {
                   w.key("BsplineSurface");
                   write_bspline_surface_payload(w, s);
                 },
                 [&](const geometry::NurbsSurface& s) {
                   w.key("NurbsSurface");
                   write_bspline_surface_payload(w, s);
                 },
                 [&](const geometry::RevolutionSurface& s) {
                   // The reader takes two names for this kind, but this is the one that is
                   // written.
                   w.key("RevolutionSurface");
                   write_processor(w, s, [&](const geometry::RevolvedCurve& e) {
                     w.begin_object().key("curve");
                     curve_to_json(w, e.curve);
                     w.key("revolution").begin_object().key("origin");
                     json::write_point3(w, e.revolution.origin);
                     w.key("axis");
                     json::write_vector3(w, e.revolution.axis);
                     w.end_object().end_object();
                   });
                 },
                 [&](const geometry::Box<geometry::TsplineSurface>& s) {
                   w.key("TsplineSurface");
                   // The mesh alone is stored; the reader builds the surface again from it.
                   write_tmesh(w, s->mesh());
                 },
                 [&](const geometry::SphericalSurface& s) {
                   w.key("SphericalSurface");
                   write_processor(w, s, [&](const geometry::Sphere& e) {
                     w.begin_object().key("center");
                     json::write_point3(w, e.center);
                     w.member("radius", e.radius).end_object();
                   });
                 },
                 [&](const geometry::ToroidalSurface& s) {
                   w.key("ToroidalSurface");
                   write_processor(w, s, [&](const geometry::Torus& e) {
                     w.begin_object().key("center");
                     json::write_point3(w, e.center);
                     w.member("large_radius", e.large_radius).member("small_radius", e.small_radius).end_object();
                   });
                 },
             },
             static_cast<const geometry::Surface::variant&>(surface));
  w.end_object();
}

// ---- Readers ----------------------------------------------------------------------

Read<geometry::KnotVec> knot_vec_from_json(TextReader& r) {
  geometry::KnotVec out;
  LV_CHECK(json::read_text_sequence(r, [&](std::size_t) -> Status {
    LV_TRY(x, r.read_f64());
    out.knots.push_back(*x);
    return {};
  }));
  // Knots may repeat but not fall: 0, 0, 1, 1 passes, while 0, 2, 1 is refused at i = 2 because 2
  // is greater than 1. Starting at 1 lets vectors with no knot or one knot through, so length is
  // left for the callers to judge.
  for (std::size_t i = 1; i < out.knots.size(); ++i) {
    if (out.knots[i - 1] > out.knots[i]) {
      return std::unexpected(r.error_here(geometry::to_string(geometry::NotSortedVector{})));
    }
  }
  return out;
}

// Reads the plane curve and the surface it lies on in whichever order they come, then moves the
// surface into a box, which lets the recursive types contain each other.
Read<geometry::ParameterCurve> parameter_curve_from_json(TextReader& r) {
  static const RecordSpec spec{
      .name = "ParameterCurve", .members = {{"curve"}, {"surface"}}, .unknown = UnknownMembers::Skip};
  std::optional<geometry::Curve2D> curve;
  std::optional<geometry::Surface> surface;
  LV_CHECK(json::read_text_record(r, spec, [&](std::size_t i) -> Status {
    if (i == 0) {
      LV_TRY(c, curve2d_from_json(r));
      curve.emplace(std::move(*c));
    } else {
      LV_TRY(s, surface_from_json(r));
      surface.emplace(std::move(*s));
    }
    return {};
  }));
  // Both optionals are taken as filled, which rests on the record reader refusing a record without
  // one of these members.
  return geometry::ParameterCurve{std::move(*curve), geometry::Box<geometry::Surface>(std::move(*surface))};
}

Read<geometry::IntersectionCurve> intersection_curve_from_json(TextReader& r) {
  // The false flag marks the two boundaries as members that may be missing, in which case they
  // stay empty. The minimum of five elements applies to the record given as an array, where a
  // boundary cannot simply be left off and null takes its place.
  static const RecordSpec spec{.name = "SurfaceCurve",
                               .members = {{"surface0"}, {"surface1"}, {"leader"}, {"boundary0", false}, {"boundary1", false}},
                               .unknown = UnknownMembers::Skip,
                               .min_elements = 5};
  std::optional<geometry::Surface> surface0, surface1;
  std::optional<geometry::Curve> leader;
  std::optional<geometry::ParameterCurve> boundary0, boundary1;
  LV_CHECK(json::read_text_record(r, spec, [&](std::size_t i) -> Status {
    switch (i) {
      case 0:
      case 1: {
        LV_TRY(s, surface_from_json(r));
        (i == 0 ? surface0 : surface1).emplace(std::move(*s));
        return {};
      }
      case 2: {
        LV_TRY(c, curve_from_json(r));
        leader.emplace(std::move(*c));
        return {};
      }
      default: {
        auto& boundary = i == 3 ? boundary0 : boundary1;
        // Clearing first means that null leaves the boundary empty even if this member had been
        // given a value before; without it an earlier value would survive a later null.
        boundary.reset();
        LV_TRY(is_null, r.skip_null());
        if (*is_null) return {};
        LV_TRY(b, parameter_curve_from_json(r));
        boundary.emplace(std::move(*b));
        return {};
      }
    }
  }));
  return geometry::IntersectionCurve{geometry::Box<geometry::Surface>(std::move(*surface0)),
                                     geometry::Box<geometry::Surface>(std::move(*surface1)),
                                     geometry::Box<geometry::Curve>(std::move(*leader)), std::move(boundary0),
                                     std::move(boundary1)};
}

// The index comes from kCurveNames, and an unknown name is dealt with in read_tagged before the
// switch. The default case is thus index 4, the intersection curve, and not a fallback for bad
// input.
Read<geometry::Curve> curve_from_json(TextReader& r) {
  return read_tagged<geometry::Curve>(r, kCurveNames, [&](std::size_t kind) -> Read<geometry::Curve> {
    switch (kind) {
      case 0: {
        LV_TRY(l, read_line_payload<Point3>(r));
        return geometry::Line{l->first, l->second};
      }
      case 1: {
        LV_TRY(b, read_bspline_payload<Point3>(r));
        return geometry::Curve(std::move(*b));
      }
      case 2: {
        // The rational curve has the same payload as the plain one with four numbers per point,
        // and the point type alone selects the alternative of the variant.
        LV_TRY(b, read_bspline_payload<core::Vector4>(r));
        return geometry::Curve(std::move(*b));
      }
      case 3: {
        LV_TRY(p, parameter_curve_from_json(r));
        return geometry::Curve(std::move(*p));
      }
      default: {
        LV_TRY(c, intersection_curve_from_json(r));
        return geometry::Curve(std::move(*c));
      }
    }
  });
}

Read<geometry::Curve2D> curve2d_from_json(TextReader& r) {
  return read_tagged<geometry::Curve2D>(r, kCurve2dNames, [&](std::size_t kind) -> Read<geometry::Curve2D> {
    switch (kind) {
      case 0: {
        LV_TRY(l, read_line_payload<Point2>(r));
        return geometry::Line2D{l->first, l->second};
      }
      case 1: {
        // The payload is the bare array of points, with no record around it and no minimum length
        // imposed.
        geometry::Polyline2D p;
        LV_CHECK(read_points<Point2>(r, p.points));
        return geometry::Curve2D(std::move(p));
      }
      case 2: {
        LV_TRY(c, read_conic(r));
        return geometry::Curve2D(std::move(*c));
      }
      case 3: {
        LV_TRY(b, read_bspline_payload<Point2>(r));
        return geometry::Curve2D(std::move(*b));
      }
      default: {
        LV_TRY(b, read_bspline_payload<core::Vector3>(r));
        return geometry::Curve2D(std::move(*b));
      }
    }
  });
}

// Counterpart of surface_to_json. The indexes run to 7 although there are seven kinds, because the
// revolution takes two places in the name list.
Read<geometry::Surface> surface_from_json(TextReader& r) {
  return read_tagged<geometry::Surface>(r, kSurfaceNames, [&](std::size_t kind) -> Read<geometry::Surface> {
    switch (kind) {
      case 0: {
        static const RecordSpec spec{.name = "Plane", .members = {{"o"}, {"p"}, {"q"}}, .unknown = UnknownMembers::Skip};
        geometry::Plane plane;
        LV_CHECK(json::read_text_record(r, spec, [&](std::size_t i) -> Status {
          LV_TRY(p, json::read_point3(r));
          (i == 0 ? plane.o : i == 1 ? plane.p : plane.q) = *p;
          return {};
        }));
        return geometry::Surface(plane);
      }
      case 1: {
        LV_TRY(s, read_bspline_surface_payload<Point3>(r));
        return geometry::Surface(std::move(*s));
      }
      case 2: {
        LV_TRY(s, read_bspline_surface_payload<core::Vector4>(r));
        return geometry::Surface(std::move(*s));
      }
      // Both names of the revolution lead to the same payload reader, so the result does not show
      // which one the text used.
      case 3:
      case 4: {
        LV_TRY(s, read_processor<geometry::RevolvedCurve>(r, read_revolved_curve));
        return geometry::Surface(std::move(*s));
      }
      case 5: {
        LV_TRY(t, read_tspline(r));
        return geometry::Surface(geometry::Box<geometry::TsplineSurface>(std::move(*t)));
      }
      case 6: {
        LV_TRY(s, read_processor<geometry::Sphere>(r, read_sphere));
        return geometry::Surface(std::move(*s));
      }
      // Index 7, the last name in the list, is the torus. A name added after it would also land
      // here until it is given its own case.
      default: {
        LV_TRY(s, read_processor<geometry::Torus>(r, read_torus));
        return geometry::Surface(std::move(*s));
      }
    }
  });
}

}  // namespace lv::topology
