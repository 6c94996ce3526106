/*
 * Puts a thread on a cylindrical hole wall or shaft of an existing body. The chosen faces must all
 * lie on one cylinder; its radius, axis and axial extent then decide which thread size fits, where
 * the thread starts and how long it may be. A modeled thread is swept as a groove and cut from the
 * body, a cosmetic one leaves the shape alone, and both are stored as a thread record. The cut and
 * the record come after all input checks, and failures are returned as text for the user.
 */
#include "core/part/regen/thread_feature_regen.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/part/regen/body_targets.hpp"
#include "core/part/regen/kernel_face_queries.hpp"
#include "core/part/regen/feature_lookups.hpp"
#include "core/part/regen/hole_spec.hpp"
#include "core/part/regen/regen_values.hpp"
#include "core/part/regen/thread_records.hpp"
#include "core/part/regen/tool_application.hpp"
#include "kernel/core/model_range.hpp"

namespace lv::part {

namespace {

constexpr double kSameCylinder = 1e-4;  // radius and axis distance, relative
// For unit axes this allows about 0.08 degrees between them.
constexpr double kAxisParallel = 0.999999;
constexpr double kMinLength = 1e-6;
// Lets offset + length exceed the face by rounding error when the two are meant to fill it
// exactly.
constexpr double kLengthSlack = 1e-6;
constexpr double kMajorSlack = 1e-9;
// A shaft may be up to 5 % thicker than the major diameter: for a major of 10, up to 10.5.
constexpr double kShaftMajorFactor = 1.05;
constexpr double kEndTolerance = 1e-6;  // relative to the box size: edges on an end section

using Fail = std::unexpected<std::string>;

std::string thread_number(double v) { return format_trimmed_number(v); }

double length_of(const core::Vector3& v) { return std::sqrt(core::dot(v, v)); }

// The length that scales the tolerances. It is at least 1, also for an empty or non-finite box, so
// they cannot shrink to zero; a diagonal of 50 gives an end tolerance of 5e-5.
double box_diagonal(const api::BoundingBox& box) {
  if (box.is_empty()) return 1.0;
  const core::Vector3 d = box.max - box.min;
  const double g = length_of(d);
  return std::isfinite(g) ? std::max(g, 1.0) : 1.0;
}

}  // namespace

// Returns the step's note on success. The groove is cut before the record is pushed, so a failed
// sweep or cut leaves no thread record behind.
std::expected<std::string, std::string> regen_thread_feature(RegenState& state, std::string_view feature_id,
                                                             const Thread& thread) {
  auto index = resolve_target_body(state, thread.target, "thread");
  if (!index) return Fail(index.error());
  auto pick = resolve_face_patches(state, thread.faces, *index);
  if (!pick) return Fail(pick.error());
  const api::BodyHandle handle = state.bodies[*index].handle;
  auto box = state.modeler.bounding_box(handle);
  if (!box) return Fail(kernel_error_text(box.error()));
  const double g = box_diagonal(*box);

  // These point into pick->classification, so pick must stay alive and unchanged while they are
  // used.
  std::vector<const adapter::FaceClass*> faces;
  for (const std::uint32_t id : pick->ids) {
    // Without a classification this stays null and the face is reported as not found. A non-empty
    // list of faces therefore guarantees that a classification exists, which the end query below
    // relies on.
    const adapter::FaceClass* found = nullptr;
    if (pick->classification) {
      for (const auto& f : pick->classification->faces) {
        if (f.face == id) found = &f;
      }
    }
    if (found == nullptr) return Fail(fmt::format("face {} not found", id));
    if (found->kind != adapter::FaceKind::Cylinder) {
      return Fail(fmt::format("face {} is a {}, not a cylinder; threads go on cylindrical faces (hole walls or shafts)",
                              id, word_text(surface_kind_of(found->kind))));
    }
    faces.push_back(found);
  }
  if (faces.empty()) return Fail(std::string("cannot measure the length of the cylindrical face"));
  // The first face is the reference for radius, axis and side; the others are compared with it.
  const adapter::FaceClass& f0 = *faces.front();
  if (!f0.radius || !f0.axis || !f0.origin) return Fail(fmt::format("face {} has no cylinder axis", f0.face));
  const double r0 = *f0.radius;
  const core::Vector3 a0 = *f0.axis;
  const core::Point3 p0 = *f0.origin;
  const bool internal = f0.inward;
  for (std::size_t k = 1; k < faces.size(); ++k) {
    const adapter::FaceClass& f = *faces[k];
    // Radii are compared relative to r0, but with no less than 1e-4 of room: 5e-4 for a radius of
    // 5, 1e-4 for 0.2. The absolute value accepts axes pointing opposite ways, and the inward flag
    // keeps a hole wall and a shaft apart.
    bool same = f.radius && f.axis && f.origin && std::fabs(*f.radius - r0) <= kSameCylinder * std::max(r0, 1.0) &&
                std::fabs(core::dot(*f.axis, a0)) > kAxisParallel && f.inward == internal;
    // The cross product's length is the distance of the other origin from the reference axis, so
    // faces may follow one another along it. Computed only if the checks above passed, since
    // origin may be empty otherwise.
    if (same) same = length_of(core::cross(a0, *f.origin - p0)) <= kSameCylinder * g;
    if (!same) {
      return Fail(fmt::format("faces {} belong to different cylinders; select one hole wall or one shaft",
                              id_list_text(pick->ids)));
    }
  }

  auto edges = state.modeler.list_edges(handle);
  if (!edges) return Fail(kernel_error_text(edges.error()));
  std::vector<FaceEdgeLoops> loops;
  for (const auto* f : faces) loops.push_back({f->face, f->loops});
  // The extent is a low and a high coordinate along a0, counted from p0.
  const auto extent = extent_along_direction(loops, *edges, p0, a0);
  if (!extent) return Fail(std::string("cannot measure the length of the cylindrical face"));
  const double L = extent->second - extent->first;
  // Written as a negated comparison so that a NaN length is refused too.
  if (!(L >= kMinLength)) return Fail(std::string("the cylindrical face has no length"));
  const double D = 2.0 * r0;

  // An explicit standard wins; otherwise the size text decides, and with neither the thread is
  // metric.
  const bool inch = thread.standard ? *thread.standard == ThreadStandard::UnifiedInch
                                    : (thread.size && size_is_inch(*thread.size));
  ThreadSize size;
  if (thread.size) {
    auto resolved = resolve_thread_size(*thread.size, inch);
    if (!resolved) return Fail(format_thread_error(resolved.error()));
    size = std::move(*resolved);
  } else {
    auto fitted = thread_size_for_diameter(D, internal, inch);
    if (!fitted) {
      return Fail(no_standard_thread_message(r0, inch ? ThreadStandard::UnifiedInch : ThreadStandard::IsoMetric,
                                             internal));
    }
    size = std::move(*fitted);
  }

  // A hole must be narrower than the major diameter, so that there is material to cut: with a
  // major of 10, a hole of 8.5 passes and one of 10 does not. A shaft must be thicker than the
  // minor diameter and within the 5 % allowance above the major.
  const double M = size.major;
  const double minor = M - kExternalMinorFactor * size.pitch;
  if (internal) {
    if (!(D < M - kMajorSlack)) {
      return Fail(fmt::format(
          "the hole Ø{} is not smaller than the major diameter of {} (Ø{}); an internal thread needs the tap drill Ø{}",
          thread_number(D), size.designation, thread_number(M), thread_number(tap_drill_diameter(size))));
    }
  } else if (D > kShaftMajorFactor * M || D <= minor) {
    return Fail(fmt::format("the shaft Ø{} does not fit {} (major Ø{}, minor Ø{})", thread_number(D), size.designation, thread_number(M),
                            thread_number(minor)));
  }

  double offset = 0.0;
  if (thread.offset) {
    auto o = eval_named_expr(state.parameters, *thread.offset, "offset");
    if (!o) return Fail(o.error());
    offset = *o;
    if (offset < 0.0) return Fail(fmt::format("offset must be ≥ 0 (got {})", got_number(offset)));
    if (auto error = core::coordinate_range_error("offset", offset)) return Fail(std::move(*error));
  }
  // By default the thread fills the rest of the face: 20 long with offset 5 leaves 15.
  double length = L - offset;
  if (thread.length) {
    auto l = eval_length_expr(state.parameters, *thread.length, "length");
    if (!l) return Fail(l.error());
    length = *l;
  }
  if (offset + length > L + kLengthSlack) {
    return Fail(fmt::format("offset + length ({}) exceeds the cylindrical face ({} long)", thread_number(offset + length), thread_number(L)));
  }
  // Also catches an offset beyond the face when no length is given: on a face 20 long, offset 25
  // makes the length -5, and the sum of 20 passes the check above.
  if (!(length > kMinLength)) return Fail(std::string("the thread has no length (offset ≥ face length)"));

  // The start end: the open one; with both or neither open, the end at the
  // larger axial coordinate. `reverse` takes the other.
  ThreadEndQuery query;
  query.thread_faces = pick->ids;
  for (const auto& l : loops) query.thread_loops.insert(query.thread_loops.end(), l.loops.begin(), l.loops.end());
  query.edges = *edges;
  for (const adapter::EdgeClass& e : pick->classification->edges) query.edge_faces[e.edge] = e.faces;
  for (const adapter::FaceClass& f : pick->classification->faces) {
    query.faces.push_back({f.face, f.kind == adapter::FaceKind::Plane, f.normal, f.point});
  }
  query.axis_origin = p0;
  query.axis_direction = a0;
  query.tolerance = kEndTolerance * g;
  query.internal = internal;
  query.radius = r0;
  // Each end is tested with the direction that points out of the face there, a0 at the high end
  // and its opposite at the low one.
  const bool high_open = thread_end_is_open(query, a0, extent->second);
  const bool low_open = thread_end_is_open(query, a0 * -1.0, extent->first);
  bool start_high = high_open || !low_open;
  if (thread.reverse.value_or(false)) start_high = !start_high;
  const bool start_open = start_high ? high_open : low_open;
  // The offset runs inward from the chosen end. For an extent of 0 to 20 and offset 5, the thread
  // starts at 15 from the high end and at 5 from the low one.
  const double start_t = start_high ? extent->second - offset : extent->first + offset;
  // Points from the start into the face, so the thread always runs away from its starting end.
  const core::Vector3 axis = start_high ? core::Vector3{-a0.x, -a0.y, -a0.z} : a0;
  const core::Point3 start = p0 + a0 * start_t;

  const bool modeled = thread.modeled.value_or(false);
  const bool left_hand = thread.left_hand.value_or(false);
  if (modeled) {
    // The groove is told of an open start only when it begins right at the open end; an offset
    // moves the start inside the face.
    auto groove = sweep_thread_groove(state.modeler, size, internal, start, axis, r0, length,
                                      start_open && offset == 0.0, left_hand);
    if (!groove) return Fail(groove.error());
    auto cut = batch_boolean(state, std::move(*groove), SolidOperation::Cut, thread.target);
    if (!cut) return Fail(cut.error());
  }

  const std::string thread_class =
      thread.thread_class ? *thread.thread_class
                          : std::string(thread_class_code(size.standard == ThreadStandard::UnifiedInch, internal));
  // The index found before the cut is used again here, so the cut has to keep the body at its
  // place in the list.
  CachedThread record = make_thread_record(feature_id, state.bodies[*index].id, size, length, thread_class, internal,
                                           start, axis, modeled, left_hand);
  // The radius of the cylinder as measured before any groove was cut.
  record.wall = r0;
  push_thread_record(state, std::move(record));
  return fmt::format("{} - {} {}, {} long ({})", size.designation, thread_class, internal ? "internal" : "external",
                     thread_number(length), modeled ? "modeled" : "cosmetic");
}

}  // namespace lv::part
