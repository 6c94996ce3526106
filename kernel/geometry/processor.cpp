#include "kernel/geometry/processor.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "kernel/core/fault.hpp"
#include "kernel/core/numeric.hpp"

namespace lv::geometry {

std::optional<core::ColumnDecomposition<core::Matrix4>> matrix4_gram_schmidt(const core::Matrix4& m) {
  return core::detail::gram_schmidt(m, /*nan_fails=*/false);
}

std::optional<double> transform_scale(const core::Matrix4& m) {
  const auto d = matrix4_gram_schmidt(m);
  if (!d) return std::nullopt;
  double s = std::abs(d->scale(0, 0));
  s = core::fmax_skip_nan(s, std::abs(d->scale(1, 1)));
  s = core::fmax_skip_nan(s, std::abs(d->scale(2, 2)));
  return s / std::abs(d->scale(3, 3));
}

std::optional<double> transform_scale(const core::Matrix3& m) {
  const auto d = core::detail::gram_schmidt(m, /*nan_fails=*/false);
  if (!d) return std::nullopt;
  double s = std::abs(d->scale(0, 0));
  s = core::fmax_skip_nan(s, std::abs(d->scale(1, 1)));
  return core::fmax_skip_nan(s, std::abs(d->scale(2, 2)));
}

namespace {
constexpr const char* kNotInvertible = "transform matrix must be invertible!";
}  // namespace

double processor_division_tolerance(const core::Matrix4& m, double tol) {
  const auto s = transform_scale(m);
  if (!s) throw core::KernelFault(kNotInvertible);
  return tol / *s;
}

double processor_division_tolerance(const core::Matrix3& m, double tol) {
  const auto s = transform_scale(m);
  if (!s) throw core::KernelFault(kNotInvertible);
  return tol / *s;
}

namespace {

// The eleven cofactors' part of processor_normal for one matrix: the upper
// 3 x 3 block of the adjugate and the two determinants.
struct NormalMap {
  std::array<double, 9> c{};
  double det_t = 0.0;
  double det = 0.0;
};

NormalMap normal_map(const core::Matrix4& m) {
  using core::detail::cofactor4;
  const core::detail::Rows4 e = core::detail::rows_of(m);
  NormalMap out;
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) out.c[i * 3 + j] = cofactor4(e, i, j);
  }
  // det(M^T) along the first row of M^T (the first column of M), det(M)
  // along the first row of M.
  const std::array<double, 9>& c = out.c;
  out.det_t = e[0][0] * c[0] + e[1][0] * c[3] + e[2][0] * c[6] + e[3][0] * cofactor4(e, 3, 0);
  out.det = e[0][0] * c[0] + e[0][1] * c[1] + e[0][2] * c[2] + e[0][3] * cofactor4(e, 0, 3);
  return out;
}

// A few transforms' answers, kept for the thread by each matrix's bits: the
// answer depends on the matrix alone, so the one found again is the one
// formed anew. A processor's normals and searches come many at a time for
// one transform, often in turn with another's (the curve where two faces of
// revolution meet reads both surfaces' normals at each of its points), so
// one kept matrix was replaced at nearly every call there. The slot used
// last is looked at first; a new matrix takes the slot filled longest ago.
template <class Value>
class RememberedByBits {
 public:
  template <class Form>
  const Value& get(const core::Matrix4& m, const Form& form) {
    static_assert(sizeof(core::Matrix4) == 16 * sizeof(double));
    const auto holds = [&](const Slot& slot) {
      return slot.used && std::memcmp(slot.bits.data(), &m, sizeof m) == 0;
    };
    if (holds(slots_[last_])) return slots_[last_].value;
    for (std::size_t i = 0; i < kSlots; ++i) {
      if (i != last_ && holds(slots_[i])) {
        last_ = i;
        return slots_[i].value;
      }
    }
    last_ = next_;
    next_ = (next_ + 1) % kSlots;
    Slot& slot = slots_[last_];
    slot.value = form(m);
    std::memcpy(slot.bits.data(), &m, sizeof m);
    slot.used = true;
    return slot.value;
  }

 private:
  // Enough for the two surfaces of a pair and a face's neighbours beside them.
  static constexpr std::size_t kSlots = 4;
  struct Slot {
    bool used = false;
    std::array<unsigned char, sizeof(core::Matrix4)> bits{};
    Value value{};
  };
  std::array<Slot, kSlots> slots_{};
  std::size_t last_ = 0;
  std::size_t next_ = 0;
};

const NormalMap& remembered_normal_map(const core::Matrix4& m) {
  thread_local RememberedByBits<NormalMap> kept;
  return kept.get(m, normal_map);
}

}  // namespace

const std::optional<core::Matrix4>& remembered_inverse(const core::Matrix4& m) {
  thread_local RememberedByBits<std::optional<core::Matrix4>> kept;
  return kept.get(m, [](const core::Matrix4& x) { return core::inverse(x); });
}

core::Vector3 processor_normal(const core::Matrix4& m, core::Vector3 n0) {
  // (M^T)^-1 = adj(M^T) / det(M^T), and adj(M^T)(i, j) is the cofactor (i, j)
  // of M. Only the upper 3 x 3 block of the adjugate meets (n0, 0), so nine
  // cofactors and the two determinants' missing ones (eleven in all, not the
  // whole inverse) give the same direction and sign.
  const NormalMap& map = remembered_normal_map(m);
  const std::array<double, 9>& c = map.c;
  if (map.det_t == 0.0) throw core::KernelFault("invalid transform");
  const core::Vector3 v{c[0] * n0.x + c[1] * n0.y + c[2] * n0.z, c[3] * n0.x + c[4] * n0.y + c[5] * n0.z,
                        c[6] * n0.x + c[7] * n0.y + c[8] * n0.z};
  const core::Vector3 w = v * (1.0 / map.det_t) / map.det;
  return w * (1.0 / std::sqrt(core::dot(w, w)));
}

}  // namespace lv::geometry
