/*
 * Turns the inputs of one blend section into a content digest and uses it to look up or store the
 * finished surface. Overloads of put feed each value to a single hasher in a fixed order, so the
 * digest depends on contents and order, not on addresses. A caller asks for the key first and,
 * when there is one, passes the same key to both lookup and storage, which share one process-wide
 * memo.
 */
#include "kernel/fillet/section_memo.hpp"

#include <bit>
#include <variant>

#include "kernel/geometry/digest_memo.hpp"

namespace lv::fillet {

// Named, not anonymous: the module's sources are also built as one unit.
namespace section_memo_impl {

// Raised whenever what the key covers, or how a section is built from it,
// changes meaning.
constexpr std::uint64_t kSectionMemoVersion = 1;

void put(geometry::ContentHasher& h, std::uint64_t v) { h.write(&v, sizeof v); }
// Hashes the exact bit pattern with no tolerance: 0.0 and -0.0 compare equal yet give different
// keys, which costs a rebuild, not a wrong section.
void put(geometry::ContentHasher& h, double d) { put(h, std::bit_cast<std::uint64_t>(d)); }
void put(geometry::ContentHasher& h, core::Point2 p) {
  put(h, p.x);
  put(h, p.y);
}
void put(geometry::ContentHasher& h, core::Point3 p) {
  put(h, p.x);
  put(h, p.y);
  put(h, p.z);
}

// Surfaces and NURBS curves by the kernel's content hash of their kind.
void put(geometry::ContentHasher& h, const NurbsSurface& s) { geometry::hash_surface(h, geometry::Surface{s}); }

void put(geometry::ContentHasher& h, const ParameterCurve& c) {
  put(h, c.surface);
  put(h, c.start);
  put(h, c.end);
}

void put(geometry::ContentHasher& h, const FilletCurve& curve) {
  put(h, std::uint64_t{curve.index()});
  std::visit(core::Overloaded{
                 [&](const NurbsCurve& c) { geometry::hash_curve(h, geometry::Curve{c}); },
                 [&](const ParameterCurve& c) { put(h, c); },
                 [&](const IntersectionCurve& c) {
                   // Dereferenced so that the surface's content is hashed; an address would differ
                   // between runs over equal geometry.
                   put(h, *c.surface0);
                   put(h, *c.surface1);
                   put(h, c.leader);
                 },
             },
             curve);
}

void put(geometry::ContentHasher& h, const std::optional<StationSection>& end) {
  // Without this flag, a section fixed only at the start would hash the same as one fixed only at
  // the end.
  put(h, std::uint64_t{end ? 1u : 0u});
  if (!end) return;
  const FilletSection& s = end->section;
  put(h, s.center);
  put(h, s.contact0);
  put(h, s.uv0);
  put(h, s.contact1);
  put(h, s.uv1);
  put(h, s.arc_point);
  put(h, end->param);
}

void put(geometry::ContentHasher& h, const FilletProfile& profile) {
  put(h, std::uint64_t{profile.index()});
  if (const auto* curve = std::get_if<profile::Curve>(&profile)) {
    // The counts mark where knots stop and points begin: knots 0, 1 with point (2, 3) would
    // otherwise feed the same values as knots 0, 1, 2, 3 with no points.
    put(h, std::uint64_t{curve->knots.size()});
    for (const double k : curve->knots) put(h, k);
    put(h, std::uint64_t{curve->points.size()});
    for (const auto& [a, b] : curve->points) {
      put(h, a);
      put(h, b);
    }
  }
}

// Estimates the memory charged to the memo's limit: 6 rows of 10 points with 9 and 14 knots count
// 23 doubles, 60 Vector4 and 6 row headers, plus the struct.
std::size_t section_bytes(const NurbsSurface& s) {
  std::size_t bytes = sizeof(NurbsSurface) + (s.knot_vecs.first.size() + s.knot_vecs.second.size()) * sizeof(double);
  for (const auto& row : s.control_points) bytes += sizeof(row) + row.size() * sizeof(core::Vector4);
  return bytes;
}

geometry::DigestMemo<NurbsSurface>& memo() {
  static geometry::DigestMemo<NurbsSurface> m(kSectionMemoBytes);
  return m;
}

}  // namespace section_memo_impl

std::optional<geometry::WideDigest> section_memo_key(const SectionInputs& inputs) {
  const auto* constant = std::get_if<radius::Constant>(&inputs.options.radius);
  if (constant == nullptr) return std::nullopt;
  using section_memo_impl::put;
  geometry::ContentHasher h(true);
  put(h, section_memo_impl::kSectionMemoVersion);
  // Of the options, only profile and radius enter the key; another that came to shape the section
  // must be added here.
  put(h, inputs.options.profile);
  put(h, constant->value);
  put(h, inputs.sections);
  put(h, inputs.start);
  put(h, inputs.share);
  // Widened explicitly, since a bare bool or uint8_t is ambiguous between the integer and double
  // overloads.
  put(h, std::uint64_t{inputs.extend ? 1u : 0u});
  put(h, std::uint64_t{inputs.start_code});
  put(h, std::uint64_t{inputs.end_code});
  put(h, inputs.ends.start);
  put(h, inputs.ends.end);
  put(h, inputs.shared);
  put(h, inputs.adjacent);
  put(h, inputs.curve);
  return h.wide_digest();
}

std::optional<NurbsSurface> remembered_section(const geometry::WideDigest& key) {
  return section_memo_impl::memo().find(key);
}

// The key must come from the very inputs this section was built from.
void remember_section(const geometry::WideDigest& key, const NurbsSurface& section) {
  section_memo_impl::memo().store(key, section, section_memo_impl::section_bytes(section));
}

}  // namespace lv::fillet
