// Mate data come from assembly files and commands: any numbers, kinds and
// indices must end in a result of the right shape, never a crash or a
// hang, and the same problem must solve to the same bits twice. A failed
// solve keeps every placement.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "core/assembly/solver/mate_solve.hpp"

namespace {

using namespace lv::assembly::solver;
using lv::assembly::MateKind;
using lv::core::Point3;
using lv::core::Vector3;

// Decodes the fuzzer's input as a stream. Once the input is used up each byte reads as 0, so
// decoding ends for inputs of any length, including an empty one.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Mostly small round numbers, sometimes any double (NaN and infinities
  // included).
  double number() {
    const std::uint8_t tag = byte();
    // 200 of the 256 tags lead here. A signed byte over 4 gives -32 to 31.75 in steps of 0.25, so
    // parallel, touching and equal geometry turns up often, which random doubles would hardly
    // produce.
    if (tag < 200) return static_cast<double>(static_cast<std::int8_t>(byte())) / 4.0;
    double d = 0.0;
    std::uint8_t raw[8];
    for (std::uint8_t& b : raw) b = byte();
    std::memcpy(&d, raw, sizeof d);
    return d;
  }
  // A braced list is evaluated from left to right, so the same bytes give the same coordinates
  // with any compiler. The other braced reads rely on this too.
  Point3 point() { return {number(), number(), number()}; }
  Vector3 vector() { return {number(), number(), number()}; }
  bool done() const { return at_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Directions are left as read: they may be zero, not of unit length or not finite. The radius of
// an axis or a point is present only for odd bytes.
MatePrimitive primitive(Bytes& in) {
  switch (in.byte() % 4) {
    case 0: return MatePlane{in.point(), in.vector()};
    case 1: return MateAxis{in.byte() % 2 ? std::optional<double>(in.number()) : std::nullopt, in.point(), in.vector()};
    case 2: return MatePoint{in.byte() % 2 ? std::optional<double>(in.number()) : std::nullopt, in.point()};
    default: return MateCircle{in.point(), in.vector(), in.number()};
  }
}

RigidTransform transform(Bytes& in) {
  // The rotation is made from a vector, not from nine free numbers; the translation is taken as
  // read.
  RigidTransform t = rotation_of_vector(in.vector());
  t.m[9] = in.number();
  t.m[10] = in.number();
  t.m[11] = in.number();
  return t;
}

SolveProblem problem(Bytes& in) {
  SolveProblem p;
  // One byte in eight takes its scale from the input, so zero, negative and non-finite scales
  // occur as well.
  p.scale = in.byte() % 8 == 0 ? in.number() : 100.0;
  const std::size_t components = 1 + in.byte() % 3;
  for (std::size_t i = 0; i < components; ++i) {
    p.components.push_back({"c" + std::to_string(i), transform(in), in.point(), in.byte() % 3 == 0});
  }
  const std::size_t mates = in.byte() % 5;
  // One index past the list now and then: such a mate gives no rows.
  const auto index = [&] { return static_cast<std::size_t>(in.byte() % (components + 1)); };
  // Stops when the input runs out, so a short input does not fill up with mates made of zeros.
  for (std::size_t m = 0; m < mates && !in.done(); ++m) {
    MateConstraint c;
    switch (in.byte() % 8) {
      case 0:
        // The kind is drawn separately from the kind of constraint, so kinds that have no form for
        // two primitives are reached too.
        c = PairConstraint{index(), index(), static_cast<MateKind>(in.byte() % 14), in.byte() % 2 == 1, in.number(),
                           primitive(in), primitive(in)};
        break;
      case 1: c = LockConstraint{index(), index(), transform(in)}; break;
      case 2:
        c = LimitConstraint{index(), index(), static_cast<MateKind>(in.byte() % 14), in.byte() % 2 == 1, primitive(in),
                            primitive(in), in.byte() % 2 ? std::optional<double>(in.number()) : std::nullopt,
                            in.byte() % 2 ? std::optional<double>(in.number()) : std::nullopt};
        break;
      case 3:
        c = GearConstraint{index(), index(), in.byte() % 2 == 1, in.number(), transform(in), transform(in),
                           primitive(in), primitive(in)};
        break;
      case 4:
        c = RackPinionConstraint{index(), index(), in.byte() % 2 == 1, in.number(), transform(in), transform(in),
                                 primitive(in), primitive(in)};
        break;
      case 5: {
        auto mesh = std::make_shared<CamMesh>();
        // Zero triangles is a possible draw, which gives the solver an empty mesh.
        const std::size_t triangles = in.byte() % 3;
        for (std::size_t t = 0; t < triangles; ++t) mesh->push_back({in.point(), in.point(), in.point()});
        c = CamConstraint{index(), index(), in.byte() % 2 == 1, std::move(mesh), primitive(in)};
        break;
      }
      case 6: c = SymmetricConstraint{index(), index(), index(), primitive(in), primitive(in), primitive(in)}; break;
      default: {
        WidthConstraint w;
        for (PlacedReference& r : w.refs) r = {index(), primitive(in)};
        c = w;
        break;
      }
    }
    p.mates.push_back({"m" + std::to_string(m), std::move(c)});
  }
  return p;
}

// Compares the placements byte by byte, since == would call two equal NaNs different and would
// miss a change from 0 to -0.
bool same_bits(const SolveResult& a, const SolveResult& b) {
  if (a.transforms.size() != b.transforms.size()) return false;
  for (std::size_t i = 0; i < a.transforms.size(); ++i) {
    if (std::memcmp(a.transforms[i].m.data(), b.transforms[i].m.data(), sizeof(double) * 12) != 0) return false;
  }
  return a.report.iterations == b.report.iterations && a.report.status == b.report.status &&
         a.report.redundant == b.report.redundant && a.report.conflicting == b.report.conflicting &&
         a.freedoms == b.freedoms;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  const SolveProblem p = problem(in);
  std::optional<SolveDrag> drag;
  // With at most three components, index 3 is past the list, and lower ones can be too, so drags
  // of a component that does not exist are covered.
  if (in.byte() % 2 == 1) drag = SolveDrag{static_cast<std::size_t>(in.byte() % 4), in.point(), in.point()};
  const SolveResult first = solve_mates(p, drag);
  // Results are matched to components and mates by position, so the lists must be as long as the
  // input's even when the solve fails.
  if (first.transforms.size() != p.components.size() || first.mates.size() != p.mates.size() ||
      first.freedoms.size() != p.components.size()) {
    __builtin_trap();
  }
  if (first.report.status == SolveStatus::Failed) {
    for (std::size_t i = 0; i < p.components.size(); ++i) {
      // Compared as bytes because a starting placement may hold NaN.
      if (std::memcmp(first.transforms[i].m.data(), p.components[i].transform.m.data(), sizeof(double) * 12) != 0) {
        __builtin_trap();
      }
    }
  }
  // Solves the unchanged problem again in the same process; state left over from the first solve
  // would show as a difference.
  if (!same_bits(first, solve_mates(p, drag))) __builtin_trap();
  return 0;
}
