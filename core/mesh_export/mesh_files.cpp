#include "core/mesh_export/mesh_files.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>

#include <zlib.h>

#include "core/mesh_export/xml_escape.hpp"
#include "kernel/api/stl_file.hpp"
#include "kernel/core/large_block.hpp"
#include "kernel/core/number_format_buffer.hpp"
#include "kernel/core/utf8.hpp"
#include "kernel/core/white_space.hpp"

namespace lv::mesh_export {
namespace {

constexpr std::string_view kContentTypesName = "[Content_Types].xml";
constexpr std::string_view kRelsName = "_rels/.rels";
constexpr std::string_view kModelName = "3D/3dmodel.model";

constexpr std::string_view kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"model\" ContentType=\"application/vnd.ms-package.3dmanufacturing-3dmodel+xml\"/>"
    "</Types>\n";
constexpr std::string_view kRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Target=\"/3D/3dmodel.model\" Id=\"rel0\" "
    "Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\"/>"
    "</Relationships>\n";
static_assert(kContentTypes.size() == 319 && kRels.size() == 260);

constexpr std::string_view kModelHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<model unit=\"millimeter\" xml:lang=\"en-US\" "
    "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">\n";
constexpr std::string_view kModelTail =
    "    </triangles>\n"
    "   </mesh>\n"
    "  </object>\n"
    " </resources>\n"
    " <build>\n"
    "  <item objectid=\"1\"/>\n"
    " </build>\n"
    "</model>\n";

constexpr std::string_view kObjComment = "# Lumovessa OBJ export (units: mm)\n";

// Reserve for the text writers: about what a vertex and a triangle line
// take, so that a large mesh grows its buffer at most rarely.
constexpr std::size_t kModelBytesPerVertex = 60;
constexpr std::size_t kModelBytesPerTriangle = 50;
constexpr std::size_t kModelBytesFixed = 512;
constexpr std::size_t kModelTriangleFixedBytes = 35;  // a triangle line without its three indices
constexpr std::size_t kObjBytesPerVertex = 36;
constexpr std::size_t kObjTriangleFixedBytes = 5;  // "f ", two spaces, line feed

// ZIP record sizes and fixed fields.
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::uint16_t kZipVersion = 20;
constexpr std::uint16_t kDosDate1980 = 0x0021;  // 1 January 1980; time 0
constexpr std::string_view kTooLargeMessage = "the model is too large for a 3MF file";
// Room past the model part's estimate for the archive's own records.
constexpr std::size_t kZipSlack = 1024;

// Text appended to the file's bytes through a small staging block: pieces
// of a few bytes are copied inline into the block, and the block goes to the
// buffer in one insertion when full, so the buffer is written once and never
// zero-filled ahead. The buffer's reserve is the caller's estimate.
class ByteText {
 public:
  ByteText(std::vector<std::uint8_t>& out, std::size_t expected) : out_(out) {
    out_.reserve(out_.size() + expected);
    core::advise_huge_pages(out_.data() + out_.size(), out_.capacity() - out_.size());
  }
  ByteText(const ByteText&) = delete;
  ByteText& operator=(const ByteText&) = delete;
  ~ByteText() { flush(); }

  // A text known when compiling: copied with a fixed length.
  template <std::size_t N>
  void literal(const char (&s)[N]) {
    static_assert(N - 1 <= kBlock);
    room(N - 1);
    std::memcpy(block_.data() + used_, s, N - 1);
    used_ += N - 1;
  }
  void text(std::string_view s) {
    if (s.size() > kBlock) {
      flush();
      const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
      out_.insert(out_.end(), p, p + s.size());
      return;
    }
    room(s.size());
    std::memcpy(block_.data() + used_, s.data(), s.size());
    used_ += s.size();
  }
  void ch(char c) {
    room(1);
    block_[used_++] = c;
  }
  // Shortest single-precision display form ("1.5", "100", "-0").
  void number(float value) {
    room(core::kMaxDisplayF32Length);
    char* at = block_.data() + used_;
    used_ += static_cast<std::size_t>(core::write_display_f32(at, value) - at);
  }
  void index(std::uint64_t value) {
    constexpr std::size_t kDigits = 20;
    room(kDigits);
    char* at = block_.data() + used_;
    used_ += static_cast<std::size_t>(std::to_chars(at, at + kDigits, value).ptr - at);
  }

 private:
  static constexpr std::size_t kBlock = std::size_t{1} << 16;

  void room(std::size_t n) {
    if (used_ + n > kBlock) flush();
  }
  void flush() {
    const auto* p = reinterpret_cast<const std::uint8_t*>(block_.data());
    out_.insert(out_.end(), p, p + used_);
    used_ = 0;
  }

  std::vector<std::uint8_t>& out_;
  std::array<char, kBlock> block_;
  std::size_t used_ = 0;
};

// Decimal digits of the largest index a mesh's triangles can hold.
std::size_t index_digits(const WeldedMesh& mesh) {
  std::size_t digits = 1;
  for (std::size_t n = mesh.vertex_count(); n >= 10; n /= 10) ++digits;
  return digits;
}

// Reserves: the vertex lines at their usual length, the triangle lines at
// their longest (fixed text and three indices of the widest count), so that
// a large mesh fills its buffer without moving it.
std::size_t model_part_reserve(const WeldedMesh& mesh, std::string_view name) {
  return kModelBytesPerVertex * mesh.vertex_count() +
         std::max(kModelBytesPerTriangle, kModelTriangleFixedBytes + 3 * index_digits(mesh)) *
             mesh.triangle_count() +
         kModelBytesFixed + 2 * name.size();
}

std::size_t obj_reserve(const WeldedMesh& mesh, std::string_view name) {
  return kObjBytesPerVertex * mesh.vertex_count() +
         (kObjTriangleFixedBytes + 3 * index_digits(mesh)) * mesh.triangle_count() + kObjComment.size() + 4 +
         name.size();
}

void append_model_part(std::vector<std::uint8_t>& out, const WeldedMesh& mesh, std::string_view name) {
  const std::string escaped = xml_escape(name);
  ByteText t(out, model_part_reserve(mesh, name));
  t.text(kModelHead);
  t.literal(" <metadata name=\"Title\">");
  t.text(escaped);
  t.literal("</metadata>\n <resources>\n  <object id=\"1\" type=\"model\" name=\"");
  t.text(escaped);
  t.literal("\">\n   <mesh>\n    <vertices>\n");
  for (std::size_t i = 0; i < mesh.vertex_count(); ++i) {
    const float* v = mesh.vertices.data() + 3 * i;
    t.literal("     <vertex x=\"");
    t.number(v[0]);
    t.literal("\" y=\"");
    t.number(v[1]);
    t.literal("\" z=\"");
    t.number(v[2]);
    t.literal("\"/>\n");
  }
  t.literal("    </vertices>\n    <triangles>\n");
  for (std::size_t k = 0; k < mesh.triangle_count(); ++k) {
    t.literal("     <triangle v1=\"");
    t.index(mesh.triangles[3 * k]);
    t.literal("\" v2=\"");
    t.index(mesh.triangles[3 * k + 1]);
    t.literal("\" v3=\"");
    t.index(mesh.triangles[3 * k + 2]);
    t.literal("\"/>\n");
  }
  t.text(kModelTail);
}

void append_obj(std::vector<std::uint8_t>& out, const WeldedMesh& mesh, std::string_view name) {
  ByteText t(out, obj_reserve(mesh, name));
  t.text(kObjComment);
  t.literal("o ");
  // Every white-space character becomes one underscore; anything else,
  // stray bytes included, is copied.
  const auto* s = reinterpret_cast<const unsigned char*>(name.data());
  std::size_t i = 0;
  while (i < name.size()) {
    char32_t cp = 0;
    const std::size_t len = core::decode_utf8_sequence(s + i, name.size() - i, cp);
    if (len == 0) {
      t.ch(name[i++]);
      continue;
    }
    if (core::is_unicode_white_space(cp)) {
      t.ch('_');
    } else {
      t.text(name.substr(i, len));
    }
    i += len;
  }
  t.ch('\n');
  for (std::size_t v = 0; v < mesh.vertex_count(); ++v) {
    const float* p = mesh.vertices.data() + 3 * v;
    t.literal("v ");
    t.number(p[0]);
    t.ch(' ');
    t.number(p[1]);
    t.ch(' ');
    t.number(p[2]);
    t.ch('\n');
  }
  for (std::size_t k = 0; k < mesh.triangle_count(); ++k) {
    t.literal("f ");
    t.index(std::uint64_t{mesh.triangles[3 * k]} + 1);
    t.ch(' ');
    t.index(std::uint64_t{mesh.triangles[3 * k + 1]} + 1);
    t.ch(' ');
    t.index(std::uint64_t{mesh.triangles[3 * k + 2]} + 1);
    t.ch('\n');
  }
}

std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::uint32_t crc_of(const std::uint8_t* data, std::size_t size) {
  return static_cast<std::uint32_t>(crc32_z(crc32_z(0, nullptr, 0), data, size));
}

// A ZIP archive of stored entries, written front to back into one buffer.
// An entry's data may be appended in place after its local header; the
// header's CRC and sizes are filled in when the entry is closed.
class ZipWriter {
 public:
  explicit ZipWriter(std::size_t capacity) {
    out_.reserve(capacity);
    core::advise_huge_pages(out_.data(), out_.capacity());
  }

  std::vector<std::uint8_t>& bytes() { return out_; }

  // Writes the local header; the data follows until close_entry.
  void open_entry(std::string_view name) {
    open_ = {name, 0, 0, out_.size()};
    u32(kLocalSignature);
    u16(kZipVersion);
    u16(0);  // flags
    u16(0);  // stored
    u16(0);  // time
    u16(kDosDate1980);
    u32(0);  // CRC-32, size and size again: filled in by close_entry
    u32(0);
    u32(0);
    u16(static_cast<std::uint16_t>(name.size()));
    u16(0);  // extra length
    text(name);
  }

  void close_entry() {
    const std::size_t data = open_.offset + kLocalHeaderSize + open_.name.size();
    open_.size = out_.size() - data;
    open_.crc = crc_of(out_.data() + data, open_.size);
    put_u32_at(open_.offset + 14, open_.crc);
    put_u32_at(open_.offset + 18, static_cast<std::uint32_t>(open_.size));
    put_u32_at(open_.offset + 22, static_cast<std::uint32_t>(open_.size));
    entries_.push_back(open_);
  }

  void add_stored(std::string_view name, std::string_view data) {
    open_entry(name);
    text(data);
    close_entry();
  }

  std::vector<std::uint8_t> finish() && {
    const auto directory_offset = static_cast<std::uint32_t>(out_.size());
    for (const Entry& e : entries_) {
      u32(kCentralSignature);
      u16(kZipVersion);  // made by
      u16(kZipVersion);  // needed
      u16(0);            // flags
      u16(0);            // stored
      u16(0);            // time
      u16(kDosDate1980);
      u32(e.crc);
      u32(static_cast<std::uint32_t>(e.size));
      u32(static_cast<std::uint32_t>(e.size));
      u16(static_cast<std::uint16_t>(e.name.size()));
      u16(0);  // extra length
      u16(0);  // comment length
      u16(0);  // disk number
      u16(0);  // internal attributes
      u32(0);  // external attributes
      u32(static_cast<std::uint32_t>(e.offset));
      text(e.name);
    }
    const auto directory_size = static_cast<std::uint32_t>(out_.size() - directory_offset);
    u32(kEndSignature);
    u16(0);  // this disk
    u16(0);  // disk of the directory
    u16(static_cast<std::uint16_t>(entries_.size()));
    u16(static_cast<std::uint16_t>(entries_.size()));
    u32(directory_size);
    u32(directory_offset);
    u16(0);  // comment length
    return std::move(out_);
  }

 private:
  struct Entry {
    std::string_view name;
    std::uint32_t crc = 0;
    std::size_t size = 0;
    std::size_t offset = 0;
  };

  void u16(std::uint16_t v) {
    out_.push_back(static_cast<std::uint8_t>(v));
    out_.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void put_u32_at(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out_[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void text(std::string_view s) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    out_.insert(out_.end(), p, p + s.size());
  }

  std::vector<std::uint8_t> out_;
  std::vector<Entry> entries_;
  Entry open_{};
};

}  // namespace

std::vector<std::uint8_t> write_binary_stl(std::span<const api::MeshBuffers> meshes, std::string_view name) {
  return api::write_binary_stl(meshes, name);
}

std::string three_mf_model_text(const WeldedMesh& mesh, std::string_view name) {
  std::vector<std::uint8_t> out;
  append_model_part(out, mesh, name);
  return as_text(out);
}

std::expected<std::vector<std::uint8_t>, document::CommandError> three_mf_package(const WeldedMesh& mesh,
                                                                                  std::string_view name) {
  const std::size_t names = kContentTypesName.size() + kRelsName.size() + kModelName.size();
  const std::size_t fixed = 3 * (kLocalHeaderSize + kCentralHeaderSize) + 2 * names + kEndRecordSize +
                            kContentTypes.size() + kRels.size();
  ZipWriter zip(fixed + model_part_reserve(mesh, name) + kZipSlack);
  zip.add_stored(kContentTypesName, kContentTypes);
  zip.add_stored(kRelsName, kRels);
  zip.open_entry(kModelName);
  append_model_part(zip.bytes(), mesh, name);
  // Every size and offset must fit the archive's 32-bit fields.
  if (zip.bytes().size() + fixed > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(document::bad_request(std::string(kTooLargeMessage)));
  }
  zip.close_entry();
  return std::move(zip).finish();
}

std::string obj_text(const WeldedMesh& mesh, std::string_view name) {
  std::vector<std::uint8_t> out;
  append_obj(out, mesh, name);
  return as_text(out);
}

std::expected<std::vector<std::uint8_t>, document::CommandError> finish_mesh_export(ExportFormat format,
                                                                                    std::vector<std::uint8_t> stl,
                                                                                    std::string_view name) {
  if (format == ExportFormat::Step || format == ExportFormat::Stl) return stl;
  auto welded = weld_stl(stl);
  if (!welded) return std::unexpected(std::move(welded).error());
  if (welded->triangle_count() == 0) return std::unexpected(document::bad_request(std::string(kNoTrianglesMessage)));
  stl = {};  // the STL is no longer needed: free it before the text grows
  if (format == ExportFormat::ThreeMf) return three_mf_package(*welded, name);
  std::vector<std::uint8_t> out;
  append_obj(out, *welded, name);
  return out;
}

}  // namespace lv::mesh_export
