#pragma once
// The Modeler operation `boolean`: union, cut or intersect two bodies. The
// driver prepares spheres, settles coincident curved faces by cheap tests,
// runs the tolerance ladder and, when it fails, one coarse pipeline run,
// checks every result (volume where curved faces coincide, tangent contact
// lines, overlapping union shells), gives the accepted solid exact seams and
// turns every failure into a message with a hint.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kernel/api/body_handle.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/boolean/boolean_constants.hpp"
#include "kernel/boolean/ladder_support.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::topology {
class SolidMemo;
}  // namespace lv::topology

namespace lv::boolean {

// The operation code `boolean` receives.
enum class BooleanOp : std::uint8_t { Union = 0, Cut = 1, Intersect = 2 };

// "union", "cut" or "intersect".
[[nodiscard]] std::string_view boolean_op_word(BooleanOp op) noexcept;


struct EmptyResult {
  std::string reason;
};
struct GoOn {
  bool curved_overlap = false;
  // Where curved faces of the two lie nearly on one surface (concentric
  // spheres, coaxial cylinders a hair apart; nested_surface_gap), how far
  // apart, up to the coarse run's tolerance.
  std::optional<double> nested_gap{};
};
using AlignAnswer = std::variant<topology::Solid, EmptyResult, GoOn>;

// The first stage of the driver: faces of both operands on one sphere,
// cylinder, cone or torus that touch. One operand inside the other, or the
// operands only touching, are answered at once; other touching
// configurations go on with the curved-overlap flag set.
[[nodiscard]] AlignAnswer align_and_decide(const topology::Solid& a, const topology::Solid& b, BooleanOp op,
                                           double scale, double tol, double same_surface_tol);

// The sentence naming the first pair of faces of a and b that lie in one
// plane and overlap there; nothing without one.
[[nodiscard]] std::optional<std::string> coplanar_diagnosis(const topology::Solid& a, const topology::Solid& b);

// The driver on two solids (outside any guard; faults and cancellation
// unwind). The ladder's rungs and the coarse run go through `run`. The
// memos, where the solids are bodies' own, keep their boxes for the scale.
[[nodiscard]] std::expected<api::BodyHandle, api::KernelError> boolean_driver(
    const topology::Solid& a, const topology::Solid& b, BooleanOp op, std::chrono::steady_clock::time_point began,
    const AttemptRunner& run = run_pipeline_attempt, const topology::SolidMemo* memo_a = nullptr,
    const topology::SolidMemo* memo_b = nullptr);

// The operation: both bodies as solids (their errors unchanged), the driver
// and, for a union, the overlap check of the result's shells, all under the
// crash guard labelled with the operation word.
[[nodiscard]] std::expected<api::BodyHandle, api::KernelError> boolean(const api::BodyHandle& a,
                                                                       const api::BodyHandle& b, BooleanOp op);

}  // namespace lv::boolean
