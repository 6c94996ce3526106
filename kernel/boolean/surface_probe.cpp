#include "kernel/boolean/surface_probe.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <optional>

#include "kernel/adapter/vote_index.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/cancel/cancel_token.hpp"

namespace lv::boolean {

namespace {

constexpr double kProbeSamples = 3000.0;
constexpr double kMinSampleArea = 1e-300;
constexpr double kSmallShare = 0.05;
// A triangle whose area is below this share of its longest edge squared
// has no normal to push its samples along. Thin triangles well above it
// are sampled: a plane face meshed as a fan from one corner to its arcs is
// made of them only, and left out, the face gave no sample (a piece of a
// ball whose top crosses the other body's cavity was taken for inside it).
constexpr double kSliver = 1e-9;
// A sample whose own solid is thinner than the offset there is pushed in
// by this share of it instead.
constexpr double kThinShare = 0.5;
constexpr std::size_t kFewRays = 3;
constexpr std::size_t kManyRays = 7;
// Samples classified by the plain ray loops before both triangle lists are
// indexed: a probe that meets both sides at once (most of them) stops
// within a few samples, before an index would pay for itself; one that
// finds one side only goes through every sample (a body inside the other:
// two equal balls took 5,000 samples x 13 rays x 752 triangles each way).
constexpr std::uint64_t kPlainSamples = 16;

// Point-in-solid votes against one triangle list: the plain loop for the
// first samples, then the list's index (the same answers).
class Votes {
 public:
  Votes(std::span<const adapter::BoundaryTriangle> triangles, std::size_t rays) : triangles_(triangles), rays_(rays) {}
  bool inside(const core::Point3& p, std::size_t rays, std::uint64_t samples) {
    if (!index_ && samples >= kPlainSamples) index_.emplace(triangles_, rays_);
    return index_ ? index_->inside(p, rays) : adapter::point_in_solid_votes(triangles_, p, rays);
  }

 private:
  std::span<const adapter::BoundaryTriangle> triangles_;
  std::size_t rays_;
  std::optional<adapter::VoteIndex> index_;
};

}  // namespace

ProbeResult probe_inside(std::span<const adapter::BoundaryTriangle> all, std::span<const adapter::BoundaryTriangle> y,
                         double offset, std::uint64_t need, ProbeAsk ask) {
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

  // The triangles sampled and the samples along each side of each: a
  // triangle at or below the sample area is one sample, and only every
  // stride-th of those is taken.
  struct Sampled {
    std::size_t i;
    std::size_t k;
  };
  std::vector<Sampled> sampled;
  sampled.reserve(all.size());
  std::uint64_t counter = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto& [a, b, c] = all[i];
    const double longest = std::max({core::distance(a, b), core::distance(b, c), core::distance(c, a)});
    if (kSliver * longest * longest > 2.0 * w[i]) continue;
    if (w[i] < small_area) continue;
    const auto k = static_cast<std::size_t>(std::max(1.0, std::ceil(std::sqrt(w[i] / sample_area))));
    if (k == 1) {
      const bool take = counter % stride == 0;
      ++counter;
      if (!take) continue;
    }
    sampled.push_back({i, k});
  }

  std::uint64_t inside = 0;
  std::uint64_t outside = 0;
  std::uint64_t tested = 0;
  Votes own(all, kFewRays);
  Votes other(y, kManyRays);
  // Each sample point is voted on by rays against every triangle of the
  // other body. Returns true once the answer asked for is known to be
  // false (mixed).
  const auto sample = [&](const Sampled& at, bool first_only, bool skip_first) {
    const auto& [a, b, c] = all[at.i];
    const std::size_t k = at.k;
    const core::Vector3 normal = core::normalize(core::cross(b - a, c - a));
    const double kk = static_cast<double>(k);
    const auto classify = [&](core::Point3 p, double depth) -> bool {
      const core::Point3 p1 = p - normal * depth;
      const bool few = other.inside(p1, kFewRays, tested);
      const bool many = other.inside(p1, kManyRays, tested);
      if (few == many) return few;
      return other.inside(p - normal * (depth / 2.0), kManyRays, tested);
    };
    bool first = true;
    for (std::size_t l = 0; l < k; ++l) {
      for (std::size_t m = 0; m + l < k; ++m) {
        const double dl = static_cast<double>(l);
        const double dm = static_cast<double>(m);
        std::array<std::pair<double, double>, 2> st{};
        std::size_t count = 0;
        st[count++] = {(dl + 1.0 / 3.0) / kk, (dm + 1.0 / 3.0) / kk};
        if (l + m + 1 < k) st[count++] = {(dl + 2.0 / 3.0) / kk, (dm + 2.0 / 3.0) / kk};
        for (std::size_t j = 0; j < count; ++j) {
          const bool is_first = first;
          first = false;
          if (is_first ? skip_first : first_only) {
            if (first_only) return false;
            continue;
          }
          const auto [s, t] = st[j];
          const core::Point3 p = a + (b - a) * s + (c - a) * t;
          // A part of the body thinner than the offset (a ball's cap 0.07
          // high against an offset of 0.09) is sampled at a share of it:
          // pushed through, its samples were all dropped, and the rest of
          // the body alone was taken for the whole (the cap inside the other
          // body, the rest outside it, answered as apart).
          double depth = offset;
          bool own_side = own.inside(p - normal * depth, kFewRays, tested++);
          if (!own_side) {
            depth = kThinShare * offset;
            own_side = own.inside(p - normal * depth, kFewRays, tested++);
          }
          if (!own_side) continue;
          if (classify(p, depth)) {
            ++inside;
          } else {
            ++outside;
          }
          if (inside >= need && outside > 0) return true;
          if (ask == ProbeAsk::AllInside && outside > 0) return true;
          if (ask == ProbeAsk::AllOutside && inside > 0) return true;
        }
      }
    }
    return false;
  };
  // The first sample of every triangle goes first, the triangles taken a
  // stride apart, then the rest triangle by triangle. The answer is that of
  // the whole set of samples in any order; the order only decides how soon
  // a mixed one is seen. The triangles come face by face, and a face wholly
  // on one side (the end of a cylinder inside a coaxial one of the same
  // radius) held back the first sample on the other side by hundreds.
  const std::size_t spread =
      static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(std::max<std::size_t>(sampled.size(), 1)))));
  for (std::size_t r = 0; r < spread; ++r) {
    cancel::check_cancelled();
    for (std::size_t j = r; j < sampled.size(); j += spread) {
      if (sample(sampled[j], true, false)) return {inside, false, false};
    }
  }
  for (const Sampled& at : sampled) {
    cancel::check_cancelled();
    if (sample(at, false, true)) return {inside, false, false};
  }
  const bool any = inside + outside > 0;
  return {inside, any && outside == 0, any && inside == 0};
}

}  // namespace lv::boolean
