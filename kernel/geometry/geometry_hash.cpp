/*
 * Turns curves and surfaces into a fixed byte sequence and hashes it with XXH3, to 64 or 128 bits.
 * Writer encodes the values, the write functions walk the geometry recursively, and ContentHasher
 * receives the bytes in order. Short sequences stay in the hasher's buffer and are hashed in one
 * call; longer ones move to a streaming state borrowed from a list kept per thread. Both routes
 * use seed 0 and give the same digest for the same bytes. A change to the order, width or tags of
 * what is written changes the digests.
 */
#include "kernel/geometry/geometry_hash.hpp"

#include <bit>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

#include <xxhash.h>

#include "kernel/core/fault.hpp"

namespace lv::geometry {

// A hasher whose sequence outgrows its buffer takes a streaming state: each
// thread keeps up to this many states of finished hashers, reset for the
// next ones, instead of allocating one for each such hasher.
constexpr std::size_t kSpareHasherStates = 8;

// Owns one XXH3 state. Copying is deleted because two owners would free the same pointer.
struct ContentHasher::State {
  XXH3_state_t* xxh = nullptr;

  State() : xxh(XXH3_createState()) {
    // Throwing here means that no State object ever exists with a null pointer, so the update
    // calls need no check.
    if (xxh == nullptr) throw core::KernelFault("cannot allocate a content hasher");
  }
  ~State() { XXH3_freeState(xxh); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
};

// The list belongs to the calling thread, so it needs no lock. A hasher destroyed on another
// thread gives its state to that thread's list.
std::vector<std::unique_ptr<ContentHasher::State>>& ContentHasher::spare_states() {
  thread_local std::vector<std::unique_ptr<State>> spares;
  return spares;
}

ContentHasher::ContentHasher() : ContentHasher(false) {}

// The width is fixed for the hasher's lifetime. No state is taken yet, so construction cannot
// fail.
ContentHasher::ContentHasher(bool wide) noexcept : wide_(wide) {}

// Returns the state only while the list has spare capacity, so push_back never allocates and
// cannot throw in the destructor. Otherwise the unique_ptr frees the state.
ContentHasher::~ContentHasher() {
  if (!state_) return;
  auto& spares = spare_states();
  if (spares.size() < spares.capacity()) spares.push_back(std::move(state_));
}

// Moves the buffered bytes into the streaming state. A state must exist once anything is buffered,
// which the callers here ensure. It is const so that the digest functions can call it; emptying
// the buffer leaves the hashed sequence unchanged.
void ContentHasher::flush() const {
  if (used_ == 0) return;
  if (wide_) {
    XXH3_128bits_update(state_->xxh, buffer_, used_);
  } else {
    XXH3_64bits_update(state_->xxh, buffer_, used_);
  }
  used_ = 0;
}

// Takes a streaming state if there is none, then passes on the buffered bytes followed by the new
// ones.
void ContentHasher::write_through(const void* bytes, std::size_t size) {
  if (!state_) {
    auto& spares = spare_states();
    // Reserved here, so that giving the state back never allocates.
    if (spares.capacity() < kSpareHasherStates) spares.reserve(kSpareHasherStates);
    if (spares.empty()) {
      state_ = std::make_unique<State>();
    } else {
      // Moving leaves a null pointer in the last slot, so the slot is removed at once and the list
      // never hands out an empty entry.
      state_ = std::move(spares.back());
      spares.pop_back();
    }
    // A reused state still holds the previous sequence, possibly of the other width, so it must be
    // reset before the first update.
    if (wide_) {
      XXH3_128bits_reset_withSeed(state_->xxh, 0);
    } else {
      XXH3_64bits_reset_withSeed(state_->xxh, 0);
    }
  }
  // The buffered bytes came earlier and must be hashed first, since the digest depends on their
  // order.
  flush();
  // A piece larger than the buffer goes straight to the state and leaves the buffer empty. One of
  // exactly kBufferBytes still fits and is copied below.
  if (size > kBufferBytes) {
    if (wide_) {
      XXH3_128bits_update(state_->xxh, bytes, size);
    } else {
      XXH3_64bits_update(state_->xxh, bytes, size);
    }
    return;
  }
  std::memcpy(buffer_, bytes, size);
  used_ = size;
}

// Without a state the whole sequence is still in the buffer and is hashed in one call. Taking a
// streaming digest does not change the state, so it can be repeated or followed by more writes.
std::uint64_t ContentHasher::digest() const {
  if (wide_) throw core::KernelFault("a wide content hasher gives a wide digest");
  if (!state_) return XXH3_64bits_withSeed(buffer_, used_, 0);
  flush();
  return XXH3_64bits_digest(state_->xxh);
}

// The wide counterpart of digest(); asking a hasher for the other width throws instead of
// returning a number of the wrong kind.
WideDigest ContentHasher::wide_digest() const {
  if (!wide_) throw core::KernelFault("a narrow content hasher gives a narrow digest");
  if (!state_) return wide_digest_of(buffer_, used_);
  flush();
  const XXH128_hash_t h = XXH3_128bits_digest(state_->xxh);
  return {h.low64, h.high64};
}

// Gives the same result as a wide hasher fed the same bytes in any number of pieces.
WideDigest wide_digest_of(const void* bytes, std::size_t size) {
  const XXH128_hash_t h = XXH3_128bits_withSeed(bytes, size, 0);
  return {h.low64, h.high64};
}

namespace {

// Lengths and numbers are written straight from memory, so another byte order would give other
// digests for the same geometry.
static_assert(std::endian::native == std::endian::little, "content hashes write little-endian bytes");

// Whether a value is its kDim doubles and nothing else.
template <class V>
constexpr bool packed_doubles() {
  // The size test rules out padding, whose bytes could differ between equal values. Three doubles
  // must take exactly 24 bytes.
  return std::is_standard_layout_v<V> && std::is_trivially_copyable_v<V> && sizeof(V) == V::kDim * sizeof(double);
}

// Encodes values at fixed widths. It keeps only a reference, so the hasher must outlive it.
class Writer {
 public:
  explicit Writer(ContentHasher& h) : h_(h) {}

  void index(std::uint8_t i) { h_.write(&i, 1); }
  void flag(bool f) { index(f ? 1 : 0); }
  // Widened to 64 bits so that the bytes do not depend on the size of size_t.
  void length(std::size_t n) {
    const std::uint64_t v = n;
    h_.write(&v, sizeof v);
  }
  // The exact bit pattern is hashed, so 0.0 and -0.0 give different digests although they compare
  // equal.
  void number(double d) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(d);
    h_.write(&bits, sizeof bits);
  }
  // A point's coordinates lie in memory as number() writes each (its
  // eight little-endian bytes, in member order), so a point, and a list of
  // points or knots, is written in one piece: the same bytes.
  template <class V>
  void point(const V& p) {
    static_assert(packed_doubles<V>());
    h_.write(&p, sizeof p);
  }
  void matrix(const core::Matrix3& m) {
    for (std::size_t j = 0; j < 3; ++j) point(m.col(j));
  }
  void matrix(const core::Matrix4& m) {
    for (std::size_t j = 0; j < 4; ++j) point(m.col(j));
  }
  // The count goes first so that neighbouring lists cannot blur: without it, {0, 1} then {2} would
  // give the same bytes as {0} then {1, 2}.
  void numbers(const KnotVec& k) {
    length(k.size());
    h_.write(k.knots.data(), k.size() * sizeof(double));
  }
  template <class V>
  void points(const std::vector<V>& ps) {
    static_assert(packed_doubles<V>());
    length(ps.size());
    h_.write(ps.data(), ps.size() * sizeof(V));
  }

  ContentHasher& hasher() { return h_; }

 private:
  ContentHasher& h_;
};

// Curves and surfaces contain each other, so both functions are declared before either is defined.
void write_surface(Writer& w, const Surface& s);
void write_curve(Writer& w, const Curve& c);

void write_curve2d(Writer& w, const Curve2D& c) {
  // The kind comes before the fields, so two kinds with the same field bytes still hash
  // differently.
  w.index(static_cast<std::uint8_t>(c.index()));
  std::visit(Overloaded{
                 [&](const Line2D& l) {
                   w.point(l.p0);
                   w.point(l.p1);
                 },
                 [&](const Polyline2D& p) { w.points(p.points); },
                 [&](const Conic2D& k) {
                   w.index(static_cast<std::uint8_t>(k.entity.curve));
                   w.number(k.entity.range.first);
                   w.number(k.entity.range.second);
                   w.matrix(k.transform);
                   w.flag(k.orientation);
                 },
                 [&](const BsplineCurve<core::Point2>& b) {
                   w.numbers(b.knot_vec);
                   w.points(b.control_points);
                 },
                 [&](const NurbsCurve2D& b) {
                   w.numbers(b.knot_vec);
                   w.points(b.control_points);
                 },
             },
             static_cast<const Curve2D::variant&>(c));
}

// Each row carries its own length besides the row count, so a 2 by 3 net and a 3 by 2 net of the
// same points differ.
template <class P>
void write_net(Writer& w, const BsplineSurface<P>& s) {
  w.numbers(s.knot_vecs.first);
  w.numbers(s.knot_vecs.second);
  w.length(s.control_points.size());
  for (const auto& row : s.control_points) w.points(row);
}

void write_surface(Writer& w, const Surface& s) {
  w.index(static_cast<std::uint8_t>(s.index()));
  std::visit(Overloaded{
                 [&](const Plane& p) {
                   w.point(p.o);
                   // The plane is hashed as its origin and two edge vectors, not as three points:
                   // o = (1, 0, 0) and p = (3, 0, 0) write (1, 0, 0) and (2, 0, 0).
                   w.point(p.p - p.o);
                   w.point(p.q - p.o);
                 },
                 [&](const BsplineSurface<core::Point3>& b) { write_net(w, b); },
                 [&](const NurbsSurface& b) { write_net(w, b); },
                 [&](const RevolutionSurface& r) {
                   write_curve(w, r.entity.curve);
                   w.point(r.entity.revolution.origin);
                   w.point(r.entity.revolution.axis);
                   w.matrix(r.transform);
                   w.flag(r.orientation);
                 },
                 [&](const Box<TsplineSurface>& t) {
                   // The lambda captures nothing; the hasher travels through ctx instead, so the
                   // T-spline's bytes join the same sequence at this place.
                   tspline_kind::hash_content(
                       *t, tspline_kind::ByteSink{[](void* ctx, const void* bytes, std::size_t size) {
                                                    static_cast<ContentHasher*>(ctx)->write(bytes, size);
                                                  },
                                                  &w.hasher()});
                 },
                 [&](const SphericalSurface& p) {
                   w.point(p.entity.center);
                   w.number(p.entity.radius);
                   w.matrix(p.transform);
                   w.flag(p.orientation);
                 },
                 [&](const ToroidalSurface& p) {
                   w.point(p.entity.center);
                   w.number(p.entity.large_radius);
                   w.number(p.entity.small_radius);
                   w.matrix(p.transform);
                   w.flag(p.orientation);
                 },
             },
             static_cast<const Surface::variant&>(s));
}

void write_curve(Writer& w, const Curve& c) {
  w.index(static_cast<std::uint8_t>(c.index()));
  std::visit(Overloaded{
                 [&](const Line& l) {
                   w.point(l.p0);
                   w.point(l.p1);
                 },
                 [&](const BsplineCurve<core::Point3>& b) {
                   w.numbers(b.knot_vec);
                   w.points(b.control_points);
                 },
                 [&](const NurbsCurve& b) {
                   w.numbers(b.knot_vec);
                   w.points(b.control_points);
                 },
                 [&](const ParameterCurve& p) {
                   write_curve2d(w, p.curve);
                   write_surface(w, *p.surface);
                 },
                 [&](const IntersectionCurve& i) {
                   // The pointers are followed and the contents hashed, not the addresses, so
                   // equal geometry held in separate objects gives the same digest.
                   write_curve(w, *i.leader);
                   write_surface(w, *i.surface0);
                   write_surface(w, *i.surface1);
                   // A presence byte precedes each boundary, so a curve with only the first
                   // boundary cannot match one with only the second.
                   for (const auto* b : {&i.boundary0, &i.boundary1}) {
                     if (!*b) {
                       w.index(0);
                     } else {
                       w.index(1);
                       write_curve2d(w, (*b)->curve);
                       write_surface(w, *(*b)->surface);
                     }
                   }
                 },
             },
             static_cast<const Curve::variant&>(c));
}

}  // namespace

// Appends to whatever the hasher already holds and does not reset it, so several items can share
// one digest, in the order they are written.
void hash_surface(ContentHasher& hasher, const Surface& surface) {
  Writer w(hasher);
  write_surface(w, surface);
}

void hash_curve(ContentHasher& hasher, const Curve& curve) {
  Writer w(hasher);
  write_curve(w, curve);
}

void hash_curve2d(ContentHasher& hasher, const Curve2D& curve) {
  Writer w(hasher);
  write_curve2d(w, curve);
}

// The leading tag counts surface kinds only, so the number does not itself tell that it came from
// a surface.
std::uint64_t surface_content_digest(const Surface& surface) {
  ContentHasher h;
  hash_surface(h, surface);
  return h.digest();
}

std::uint64_t curve_content_digest(const Curve& curve) {
  ContentHasher h;
  hash_curve(h, curve);
  return h.digest();
}

std::uint64_t curve2d_content_digest(const Curve2D& curve) {
  ContentHasher h;
  hash_curve2d(h, curve);
  return h.digest();
}

// The true argument selects 128 bits and must go with wide_digest(), as digest() throws on such a
// hasher.
WideDigest surface_wide_digest(const Surface& surface) {
  ContentHasher h(true);
  hash_surface(h, surface);
  return h.wide_digest();
}

WideDigest curve_wide_digest(const Curve& curve) {
  ContentHasher h(true);
  hash_curve(h, curve);
  return h.wide_digest();
}

}  // namespace lv::geometry
