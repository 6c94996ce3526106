/*
 * Checks writing a regeneration outcome to a geometry cache and restoring it, with real boxes from
 * a forwarding modeler. A shared fixture supplies a document, a matching outcome and the key that
 * binds them, and most tests build a cache, reopen it and compare. Where the writer would not
 * produce the wanted bytes, the payload is assembled by hand as magic, header blob, then a body
 * blob and a mesh blob for a body, and compressed. Refusals are compared by their text, so
 * rewording a message breaks tests here.
 */
#include "core/part/geometry_cache/cache_bodies.hpp"

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/part/geometry_cache/cache_container.hpp"
#include "core/part/geometry_cache/cache_reader.hpp"
#include "core/part/geometry_cache/raw_deflate.hpp"
#include "core/part/regen/regen_cache.hpp"
#include "core/part/regen/tests/forwarding_modeler.hpp"
#include "kernel/api/kdm.hpp"

namespace lv::part {
namespace {

// Goes into the key and is passed again on restore; the two must agree or the cache is refused as
// belonging to another version.
constexpr std::string_view kKernel = "lumovessa-kernel";

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Fails serialisation of the bodies whose handles it was given.
class SerializeModeler : public testing::ForwardingModeler {
 public:
  // Matched with same_body, so a test can list handles copied from the outcome, in any order.
  std::vector<api::BodyHandle> refused;
  std::expected<std::string, api::KernelError> serialize_body(const api::BodyHandle& body) const override {
    for (const auto& r : refused) {
      if (r.same_body(body)) return std::unexpected(api::KernelError::invalid("cannot write this one", "a hint"));
    }
    return ForwardingModeler::serialize_body(body);
  }
};

// The outcome's features must keep the ids and order of the document's, because restoring refuses
// a cache whose features differ. Tests change the document or outcome first and build the cache
// afterwards.
struct Fixture {
  SerializeModeler modeler;
  PartDocument document = empty_part_document("blocks");
  RegenOutcome outcome;

  Fixture() {
    document.features.push_back(Feature{.id = "f1", .kind = BoxFeature{}});
    document.features.push_back(Feature{.id = "f2", .kind = BoxFeature{}});
    // The times are deliberately not zero, so the round trip can show that a restored feature
    // reports 0 instead of the recorded value.
    outcome.features = {{"f1", FeatureStatus::Ok, std::nullopt, 31.5}, {"f2", FeatureStatus::Ok, "note", 2}};
    outcome.sketches = {SketchReport{.id = "s", .regions = 2}};
    outcome.holes = {CachedHole{.feature = "f2", .body = "b0", .kind = "simple", .diameter = 5}};
    outcome.threads = {CachedThread{.feature = "f2", .body = "b0", .standard = "iso", .pitch = 1}};
    outcome.bodies.push_back(body("b0", "Body 1", {0, 0, 0}, {20, 30, 10}));
    outcome.bodies.push_back(body("b1", "Body 2", {40, 0, 0}, {50, 10, 10}));
  }

  FinishedBody body(std::string id, std::string name, core::Point3 min, core::Point3 max) {
    FinishedBody b;
    b.id = std::move(id);
    b.name = std::move(name);
    b.handle = *modeler.make_box(min, max);
    b.bbox = {min, max};
    b.face_count = 6;
    b.edge_count = 12;
    b.triangle_count = 999;  // not the mesh's: a restore tessellates afresh
    // The exact volume of the box: 20 x 30 x 10 = 6000 for b0 and 10 x 10 x 10 = 1000 for b1.
    b.volume = (max.x - min.x) * (max.y - min.y) * (max.z - min.z);
    // One body with a warning and one without, so both forms go through the header.
    b.warning = b.id == "b1" ? std::optional<std::string>("look") : std::nullopt;
    return b;
  }

  // Computed afresh on each call, so it follows edits a test makes to the document.
  std::string key() const { return geometry_cache_key(kKernel, document, {}); }

  // Restores with the current key, so a refusal from here concerns the contents and not a stale
  // entry.
  std::expected<RegenOutcome, std::string> reopen(const SharedBytes& bytes) const {
    return inflate_geometry_cache(modeler, kKernel, document, {}, GeometryCacheEntry{key(), *bytes});
  }
};

TEST(GeometryCacheBodies, RoundTripRestoresBodiesAndRecords) {
  Fixture f;
  const auto built = build_geometry_cache(f.modeler, f.key(), f.outcome);
  ASSERT_TRUE(built) << built.error();
  EXPECT_EQ(built->key, f.key());
  const auto back = f.reopen(built->bytes);
  ASSERT_TRUE(back) << back.error();

  ASSERT_EQ(back->features.size(), 2u);
  EXPECT_EQ(back->features[0].ms, 0.0);
  EXPECT_EQ(back->features[1].ms, 0.0);
  EXPECT_EQ(back->features[1].message, "note");
  EXPECT_EQ(back->sketches, f.outcome.sketches);
  EXPECT_EQ(back->holes, f.outcome.holes);
  EXPECT_EQ(back->threads, f.outcome.threads);
  ASSERT_TRUE(back->cache);
  EXPECT_TRUE(back->cache->entries.empty());
  EXPECT_GE(back->regen_ms, 0.0);
  // The fixture sets no styles, so these two were resolved during the restore, one for each body.
  ASSERT_EQ(back->body_styles.size(), 2u);
  EXPECT_EQ(back->body_styles[1].body_id, "b1");

  ASSERT_EQ(back->bodies.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const FinishedBody& was = f.outcome.bodies[i];
    const FinishedBody& now = back->bodies[i];
    SCOPED_TRACE(was.id);
    EXPECT_EQ(now.id, was.id);
    EXPECT_EQ(now.name, was.name);
    EXPECT_EQ(now.bbox, was.bbox);
    EXPECT_EQ(now.volume, was.volume);
    EXPECT_EQ(now.warning, was.warning);
    EXPECT_TRUE(now.exact);
    // Asks the kernel about the restored handle, which shows that real geometry came back and not
    // just the volume stored in the header.
    const auto mass = f.modeler.body_mass_properties(now.handle);
    ASSERT_TRUE(mass);
    EXPECT_NEAR(mass->volume, *was.volume, 1e-6);
    ASSERT_TRUE(now.mesh);
    const auto mesh = api::decode_kdm_mesh(*now.mesh);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(now.triangle_count, mesh->indices.size() / 3);  // the fresh count
    EXPECT_NE(now.triangle_count, 999u);
  }
}

// Both refusals have two offending bodies, to pin down that the first in the outcome's order is
// the one named.
TEST(GeometryCacheBodies, WriterRefusals) {
  Fixture f;
  f.outcome.bodies.push_back(f.body("b2", "Body 3", {0, 0, 20}, {1, 1, 21}));
  f.outcome.bodies[1].exact = false;
  f.outcome.bodies[2].exact = false;
  const auto mesh_only = build_geometry_cache(f.modeler, f.key(), f.outcome);
  ASSERT_FALSE(mesh_only);
  EXPECT_EQ(mesh_only.error(), "body b1 is mesh-only");

  // Made exact again, or the mesh-only refusal would hide the serialisation failure tested next.
  f.outcome.bodies[1].exact = f.outcome.bodies[2].exact = true;
  // b2 is listed before b1, yet b1 is reported: the order of bodies decides, not the order of this
  // list. The error's hint is left out of the text.
  f.modeler.refused = {f.outcome.bodies[2].handle, f.outcome.bodies[1].handle};
  const auto failed = build_geometry_cache(f.modeler, f.key(), f.outcome);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "body b1: cannot write this one");
}

// Numbers that cannot be used do not stop the cache from being written. They are dropped, and the
// restored body has an empty box and no volume.
TEST(GeometryCacheBodies, UnusableBoxesAndVolumesAreWrittenAsNull) {
  Fixture f;
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  f.outcome.bodies[0].bbox = {{5, 0, 0}, {1, 1, 1}};  // minimum x above maximum x
  f.outcome.bodies[0].volume = nan;
  // The second body covers the other ways: an infinite maximum y, and a volume that was never set.
  f.outcome.bodies[1].bbox = {{0, 0, 0}, {1, std::numeric_limits<double>::infinity(), 1}};
  f.outcome.bodies[1].volume.reset();
  EXPECT_EQ(cached_body_of(f.outcome.bodies[0]).bbox, std::nullopt);
  const auto built = build_geometry_cache(f.modeler, f.key(), f.outcome);
  ASSERT_TRUE(built) << built.error();
  const auto back = f.reopen(built->bytes);
  ASSERT_TRUE(back) << back.error();
  for (const FinishedBody& b : back->bodies) {
    EXPECT_EQ(b.bbox, api::BoundingBox::empty());
    EXPECT_FALSE(b.volume);
  }
}

TEST(GeometryCacheBodies, StoredMeshIsUsedWithItsTriangleCount) {
  Fixture f;
  const auto text = f.modeler.serialize_body(f.outcome.bodies[0].handle);
  ASSERT_TRUE(text);
  const auto mesh = f.modeler.tessellate_body(f.outcome.bodies[0].handle, 1.0);
  ASSERT_TRUE(mesh);
  const auto kdm = api::encode_kdm_mesh(*mesh);
  // Leaves one body, to match the single body and mesh blob written below.
  f.outcome.bodies.pop_back();
  CacheHeader header;
  header.key = f.key();
  header.features = f.outcome.features;
  header.bodies = {cached_body_of(f.outcome.bodies[0])};
  const std::string header_text = write_cache_header(header);
  std::vector<std::uint8_t> payload(kGeometryCacheMagic.begin(), kGeometryCacheMagic.end());
  append_cache_blob(payload, bytes_of(header_text));
  append_cache_blob(payload, bytes_of(*text));
  // A mesh blob with content is taken as it stands. The restored count is then the header's 999,
  // where the round trip, which tessellates afresh, counts the triangles itself.
  append_cache_blob(payload, kdm);
  const auto back = f.reopen(std::make_shared<const std::vector<std::uint8_t>>(*deflate_raw(payload)));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back->bodies[0].mesh, kdm);
  EXPECT_EQ(back->bodies[0].triangle_count, 999u);
}

// Payloads built by hand, each refused at its own step.
TEST(GeometryCacheBodies, RestoreRefusals) {
  Fixture f;
  // Starts from a header that would be accepted, so each case differs from it only by its edit.
  const auto header_with = [&](auto&& edit) {
    CacheHeader h;
    h.key = f.key();
    h.features = f.outcome.features;
    edit(h);
    return write_cache_header(h);
  };
  // Takes the magic as a parameter and can add a tail outside the blobs, to reach the first and
  // last checks of the payload.
  const auto payload_of = [](std::string_view magic, std::vector<std::string> blobs, std::string tail = "") {
    std::vector<std::uint8_t> p(magic.begin(), magic.end());
    for (const auto& b : blobs) append_cache_blob(p, bytes_of(b));
    p.insert(p.end(), tail.begin(), tail.end());
    return p;
  };
  const std::string good = header_with([](CacheHeader&) {});
  struct Case {
    std::vector<std::uint8_t> payload;
    std::string text;
  };
  // The cases run from the outside inwards: a magic one character short or with a wrong last
  // digit, no header blob, a header without its key, then mismatched contents. Column 12 is the
  // closing brace of the 12-character header. Near the end, b0 has a body blob but no mesh blob
  // after it, and b7 has both but its body text is not readable.
  const Case cases[] = {
      {payload_of("LVCDGC0", {}), "not a geometry cache (bad magic)"},
      {payload_of("LVCDGC02", {good}), "not a geometry cache (bad magic)"},
      {payload_of("LVCDGC01", {}), "truncated geometry cache"},
      {payload_of("LVCDGC01", {"{\"format\":3}"}), "damaged geometry cache: missing field `key` at line 1 column 12"},
      {payload_of("LVCDGC01", {header_with([](CacheHeader& h) { h.format = 2; })}),
       "geometry cache format or key mismatch"},
      {payload_of("LVCDGC01", {header_with([](CacheHeader& h) { h.key = "0"; })}),
       "geometry cache format or key mismatch"},
      {payload_of("LVCDGC01", {header_with([](CacheHeader& h) { std::swap(h.features[0], h.features[1]); })}),
       "geometry cache features do not match the document"},
      {payload_of("LVCDGC01", {header_with([](CacheHeader& h) { h.features.pop_back(); })}),
       "geometry cache features do not match the document"},
      {payload_of("LVCDGC01", {good}, "x"), "geometry cache has trailing data"},
      {payload_of("LVCDGC01", {header_with([](CacheHeader& h) { h.bodies.push_back(CachedBody{.id = "b0"}); }),
                               "[1,{}]"}),
       "truncated geometry cache"},
      {payload_of("LVCDGC01", {header_with([](CacheHeader& h) { h.bodies.push_back(CachedBody{.id = "b7"}); }),
                               "not a body", ""}),
       "body b7: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto back = f.reopen(std::make_shared<const std::vector<std::uint8_t>>(*deflate_raw(c.payload)));
    ASSERT_FALSE(back);
    // An expected text ending in a colon and a space is only a prefix. What follows comes from the
    // kernel, so it need only be there.
    if (c.text.ends_with(": ")) {
      EXPECT_TRUE(back.error().starts_with(c.text)) << back.error();
      EXPECT_GT(back.error().size(), c.text.size());
    } else {
      EXPECT_EQ(back.error(), c.text);
    }
  }

  // Before any decompression: a cache for another document state.
  const std::vector<std::uint8_t> garbage{1, 2, 3};
  // The bytes are no valid stream either, so getting the version text shows that the key is
  // compared first. The same bytes under the right key fail as damaged just below.
  const auto stale = inflate_geometry_cache(f.modeler, kKernel, f.document, {}, GeometryCacheEntry{"0", garbage});
  EXPECT_EQ(stale.error(), "the geometry cache is for another version of this part");
  const auto corrupt = inflate_geometry_cache(f.modeler, kKernel, f.document, {}, GeometryCacheEntry{f.key(), garbage});
  ASSERT_FALSE(corrupt);
  EXPECT_TRUE(corrupt.error().starts_with("damaged geometry cache: ")) << corrupt.error();
  // A good stream without its last three bytes must be refused, not restored from the part that
  // could be read.
  const auto cut = *deflate_raw(payload_of("LVCDGC01", {good}));
  const auto short_stream = inflate_geometry_cache(f.modeler, kKernel, f.document, {},
                                                   GeometryCacheEntry{f.key(), {cut.begin(), cut.end() - 3}});
  ASSERT_FALSE(short_stream);
  EXPECT_TRUE(short_stream.error().starts_with("damaged geometry cache: ")) << short_stream.error();
}

TEST(GeometryCacheBodies, EmptyOutcomeIsMagicAndHeaderOnly) {
  Fixture f;
  // Cleared before the key is first computed, so the document and the empty outcome agree on
  // having no features.
  f.document.features.clear();
  f.outcome = RegenOutcome{};
  const auto built = build_geometry_cache(f.modeler, f.key(), f.outcome);
  ASSERT_TRUE(built) << built.error();
  const auto payload = inflate_raw(*built->bytes, 1 << 20);
  ASSERT_TRUE(payload);
  // Skips the eight bytes of magic; the cursor then starts at the header blob.
  CacheCursor cursor{std::span<const std::uint8_t>(*payload).subspan(8)};
  const auto header = read_cache_blob(cursor);
  ASSERT_TRUE(header);
  EXPECT_TRUE(cursor.rest.empty());
  // Relies on bodies being the last field of the header, so a field added after it would fail this
  // check.
  EXPECT_TRUE(std::string(header->begin(), header->end()).ends_with(R"("bodies":[]})"));
  const auto back = f.reopen(built->bytes);
  ASSERT_TRUE(back) << back.error();
  EXPECT_TRUE(back->bodies.empty());
}

// A cache padded to 300,000 compressed bytes that expands past its
// 76,800,000-byte limit.
TEST(GeometryCacheBodies, ExpansionLimit) {
  Fixture f;
  // One byte more than the limit, which is 300,000 x 256 = 76,800,000.
  const std::vector<std::uint8_t> zeros(76800001, 0);
  auto stream = *deflate_raw(zeros, 9);
  // Guards the resize below: a stream longer than 300,000 bytes would be cut by it, not padded,
  // and would fail for another reason.
  ASSERT_LT(stream.size(), 300000u);
  stream.resize(300000, 0);  // bytes after the final block are never read
  const auto back = inflate_geometry_cache(f.modeler, kKernel, f.document, {}, GeometryCacheEntry{f.key(), stream});
  ASSERT_FALSE(back);
  // The limit is shown in units of 1,048,576 bytes with the fraction dropped: 76,800,000 gives
  // about 73.2, so 73.
  EXPECT_EQ(back.error(), "damaged geometry cache: it expands to more than 73 MB");
}

}  // namespace
}  // namespace lv::part
