#include "kernel/boolean/surface_probe.hpp"

#include <algorithm>
#include <cmath>

#include "kernel/core/numeric.hpp"
#include "kernel/cancel/cancel_token.hpp"

namespace lv::boolean {

namespace {

constexpr double kProbeSamples = 3000.0;
constexpr double kMinSampleArea = 1e-300;
constexpr double kSmallShare = 0.05;
constexpr double kSliver = 0.1;
constexpr std::size_t kFewRays = 3;
constexpr std::size_t kManyRays = 7;

}  // namespace

ProbeResult probe_inside(std::span<const adapter::BoundaryTriangle> all, std::span<const adapter::BoundaryTriangle> y,
                         double offset, std::uint64_t need) {
  if (all.empty()) return {};
  std::vector<double> w;
  w.reserve(all.size());
  double total = 0.0;
  for (const auto& t : all) {
    w.push_back(core::magnitude(core::cross(t[1] - t[0], t[2] - t[0])) / 2.0);
    total += w.back();
  }
  const double n = static_cast<double>(all.size());
  const double sample_area = std::max(total / kProbeSamples, kMinSampleArea);
  const double small_area = kSmallShare * core::fmin_skip_nan(total / n, sample_area);
  const auto small_count = static_cast<double>(std::count_if(w.begin(), w.end(), [&](double a) { return a <= sample_area; }));
  const auto stride = static_cast<std::uint64_t>(std::max(1.0, std::ceil(small_count / kProbeSamples)));

  std::uint64_t inside = 0;
  std::uint64_t outside = 0;
  std::uint64_t counter = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto& [a, b, c] = all[i];
    const double longest = std::max({core::distance(a, b), core::distance(b, c), core::distance(c, a)});
    if (kSliver * longest * longest > 2.0 * w[i]) continue;
    if (w[i] < small_area) continue;
    // Each sample point is voted on by rays against every triangle of the
    // other body.
    cancel::check_cancelled();
    const auto k = static_cast<std::size_t>(std::max(1.0, std::ceil(std::sqrt(w[i] / sample_area))));
    if (k == 1) {
      const bool take = counter % stride == 0;
      ++counter;
      if (!take) continue;
    }
    const core::Vector3 normal = core::normalize(core::cross(b - a, c - a));
    const double kk = static_cast<double>(k);
    const auto classify = [&](core::Point3 p) -> bool {
      const core::Point3 p1 = p - normal * offset;
      const bool few = adapter::point_in_solid_votes(y, p1, kFewRays);
      const bool many = adapter::point_in_solid_votes(y, p1, kManyRays);
      if (few == many) return few;
      return adapter::point_in_solid_votes(y, p - normal * (offset / 2.0), kManyRays);
    };
    for (std::size_t l = 0; l < k; ++l) {
      for (std::size_t m = 0; m + l < k; ++m) {
        const double dl = static_cast<double>(l);
        const double dm = static_cast<double>(m);
        std::vector<std::pair<double, double>> st{{(dl + 1.0 / 3.0) / kk, (dm + 1.0 / 3.0) / kk}};
        if (l + m + 1 < k) st.emplace_back((dl + 2.0 / 3.0) / kk, (dm + 2.0 / 3.0) / kk);
        for (const auto& [s, t] : st) {
          const core::Point3 p = a + (b - a) * s + (c - a) * t;
          if (!adapter::point_in_solid_votes(all, p - normal * offset, kFewRays)) continue;
          if (classify(p)) {
            ++inside;
          } else {
            ++outside;
          }
          if (inside >= need && outside > 0) return {inside, false, false};
        }
      }
    }
  }
  const bool any = inside + outside > 0;
  return {inside, any && outside == 0, any && inside == 0};
}

}  // namespace lv::boolean
