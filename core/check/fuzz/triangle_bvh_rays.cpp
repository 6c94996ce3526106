// The triangle hierarchy's ray queries against every triangle tested one by
// one: on any soup and any rays, the nearest hit of both trees (the
// nearest-hit search's own and the hierarchy's), alone and in a fan of four
// rays from one origin, and the list of every crossing must be exactly those
// of the brute-force oracle, ties included, and the distance from each ray's
// origin to the soup that of every triangle measured.
// The first byte picks how the rest is read: odd, raw doubles (any bit
// pattern: NaN, infinities, subnormals), a triangle count and then the rays;
// even, the choices of the awkward-input generator the hierarchy's tests use.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/check/tests/ray_oracles.hpp"
#include "core/check/triangle_bvh.hpp"

namespace {

using lv::check::TriangleBvh;

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint64_t next() {
    std::uint8_t chunk[8] = {};
    const std::size_t n = std::min<std::size_t>(8, size_ - std::min(at_, size_));
    if (n > 0) std::memcpy(chunk, data_ + at_, n);
    at_ += 8;
    std::uint64_t v = 0;
    std::memcpy(&v, chunk, 8);
    return v;
  }
  double real() {
    const std::uint64_t bits = next();
    double x = 0;
    std::memcpy(&x, &bits, 8);
    return x;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

constexpr std::size_t kMostTriangles = 40;
constexpr int kMostRays = 64;

void compare(const TriangleBvh& tree, const TriangleBvh& plain, const lv::core::Point3& o, const lv::core::Vector3& d,
             double t_min, const std::array<lv::core::Vector3, lv::check::kFanRays>& fan) {
  std::array<std::optional<lv::check::RayHit>, lv::check::kFanRays> alone;
  for (std::size_t k = 0; k < lv::check::kFanRays; ++k) alone[k] = lv::check::testing::brute_first_hit(tree, o, fan[k], t_min);
  if (lv::check::ray_first_hits(tree, o, fan, t_min) != alone) std::abort();
  if (lv::check::ray_first_hits(plain, o, fan, t_min) != alone) std::abort();
  const auto expected = lv::check::testing::brute_first_hit(tree, o, d, t_min);
  if (lv::check::ray_first_hit(tree, o, d, t_min) != expected) std::abort();
  if (lv::check::ray_first_hit(plain, o, d, t_min) != expected) std::abort();
  const auto hits = lv::check::testing::brute_ray_hits(tree.triangles, o, d);
  if (lv::check::ray_hits(tree, o, d) != hits || lv::check::ray_hits(plain, o, d) != hits) std::abort();
  // The distance query walks the search's tree when there is one.
  const double distance = lv::check::testing::brute_distance(tree.triangles, o);
  const auto hint = static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(t_min) % tree.triangles.size());
  for (const TriangleBvh* bvh : {&tree, &plain}) {
    for (const double got : {lv::check::distance_to_mesh(*bvh, o), lv::check::distance_to_mesh(*bvh, o, hint)}) {
      if (!(got == distance || (std::isnan(got) && std::isnan(distance)))) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  Bytes bytes(data + 1, size - 1);
  if (data[0] % 2 == 1) {
    const std::size_t n = 1 + bytes.next() % kMostTriangles;
    lv::check::testing::Soup soup(n);
    for (auto& t : soup) {
      for (auto& p : t) p = {bytes.real(), bytes.real(), bytes.real()};
    }
    const TriangleBvh tree = TriangleBvh::build(soup);
    const TriangleBvh plain = TriangleBvh::build(soup, false);
    for (int r = 0; r < kMostRays && !bytes.empty(); ++r) {
      const lv::core::Point3 o{bytes.real(), bytes.real(), bytes.real()};
      const lv::core::Vector3 d{bytes.real(), bytes.real(), bytes.real()};
      const double t_min = bytes.real();
      // The fan: d and three more directions.
      std::array<lv::core::Vector3, lv::check::kFanRays> fan{d};
      for (std::size_t k = 1; k < lv::check::kFanRays; ++k) fan[k] = {bytes.real(), bytes.real(), bytes.real()};
      compare(tree, plain, o, d, t_min, fan);
    }
    return 0;
  }
  lv::check::testing::AwkwardInputs inputs([&bytes] { return bytes.next(); });
  const lv::check::testing::Soup soup = inputs.soup(kMostTriangles);
  const TriangleBvh tree = TriangleBvh::build(soup);
  const TriangleBvh plain = TriangleBvh::build(soup, false);
  for (int r = 0; r < kMostRays && !bytes.empty(); ++r) {
    const auto ray = inputs.ray(soup);
    std::array<lv::core::Vector3, lv::check::kFanRays> fan{ray.dir};
    for (std::size_t k = 1; k < lv::check::kFanRays; ++k) fan[k] = inputs.ray(soup).dir;
    compare(tree, plain, ray.origin, ray.dir, ray.t_min, fan);
  }
  return 0;
}
