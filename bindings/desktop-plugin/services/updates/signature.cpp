/*
 * Parses the configured public key and the feed's signature text, then checks a package file
 * against them. Both texts are unwrapped the same way: outer base64, split into lines, then base64
 * again for the lines that hold binary data, whose exact length is checked before fixed offsets
 * are read from them. The parsed values go to verify_package, which streams the file through a
 * hash or loads it whole, depending on the algorithm tag found while parsing. Failures come back
 * as a reason in text; the only shared state is the one-time start of libsodium.
 */
#include "bindings/desktop-plugin/services/updates/signature.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "kernel/core/errno_text.hpp"
#include "kernel/json/base64.hpp"

namespace lv::updates {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
// The closing space belongs to the prefix. The rest of the line is the signed text, so a space
// left on it would make the comment's signature fail.
constexpr std::string_view kTrusted = "trusted comment: ";
// Signature algorithm tags of the key and signature lines.
constexpr std::array<std::uint8_t, 2> kPlainTag{'E', 'd'};
// The two tags differ only in the case of the second letter, so they must be compared byte for
// byte.
constexpr std::array<std::uint8_t, 2> kPrehashedTag{'E', 'D'};
// Neither text is anywhere near this long; a longer one is refused unread.
constexpr std::size_t kMaxFileText = 4096;

bool sodium_ready() {
  static std::once_flag once;
  static bool ready = false;
  // sodium_init returns 0 on the first start, 1 when already started and -1 on failure, so both 0
  // and 1 count as ready. A failure is remembered and not tried again.
  std::call_once(once, [] { ready = sodium_init() >= 0; });
  return ready;
}

// The lines of a small text file, without their line ends.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into the caller's text, which must outlive them. "a\r\nb\n" gives "a" and "b":
  // a final line end adds no empty line, but a blank line in between is kept.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<std::string> decode_text(std::string_view base64) {
  // Limits the work before decoding. 8192 characters can still decode to 6144 bytes, which is why
  // the callers test the decoded size against kMaxFileText again.
  if (base64.size() > kMaxFileText * 2) return std::nullopt;
  const auto bytes = json::decode_base64(base64);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// A line of base64 that must decode to exactly `size` bytes.
std::optional<std::vector<std::uint8_t>> decode_line(std::string_view line, std::size_t size) {
  // Refuses spaces, control characters and the URL-safe "-" and "_" here, so the result does not
  // depend on how tolerant the decoder is.
  for (const char c : line) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                    c == '/' || c == '=';
    if (!ok) return std::nullopt;
  }
  auto bytes = json::decode_base64(line);
  // tag_is and copy_into do no range checks of their own; this exact length is what keeps their
  // reads inside the vector.
  if (!bytes || bytes->size() != size) return std::nullopt;
  return bytes;
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, const std::vector<std::uint8_t>& from, std::size_t offset) {
  std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(offset), N, out.begin());
}

bool tag_is(const std::vector<std::uint8_t>& bytes, const std::array<std::uint8_t, 2>& tag) {
  return bytes[0] == tag[0] && bytes[1] == tag[1];
}

// Reads the whole file through one descriptor, feeding `take` chunk by chunk.
template <class Take>
std::expected<void, std::string> read_chunks(const std::filesystem::path& path, Take take) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    const int error = errno;
    return std::unexpected(std::string("cannot read the package: ") + core::errno_text(error));
  }
  // One buffer of 1 MiB is reused for every read, so `take` must use or copy the bytes before it
  // returns.
  std::vector<std::uint8_t> buffer(1u << 20);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      // A signal interrupted the read before any data came; this is no failure, and the read is
      // repeated.
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return std::unexpected(std::string("cannot read the package: ") + core::errno_text(error));
    }
    if (n == 0) break;
    take(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  return {};
}

}  // namespace

std::expected<PublicKey, std::string> read_public_key(std::string_view config_text) {
  const auto text = decode_text(config_text);
  if (!text || text->size() > kMaxFileText) return std::unexpected(std::string("the key is not base64 text"));
  const auto lines = split_lines(*text);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted))
    return std::unexpected(std::string("the key file has no comment line"));
  // 2 tag bytes, 8 of key id and 32 of key make 42 bytes, which is 56 base64 characters.
  const auto bytes = decode_line(lines[1], 2 + kKeyIdBytes + 32);
  if (!bytes || !tag_is(*bytes, kPlainTag)) return std::unexpected(std::string("the key line is not an Ed25519 key"));
  // Blank lines at the end are accepted; any other content after the key line is refused.
  for (std::size_t i = 2; i < lines.size(); ++i) {
    if (!lines[i].empty()) return std::unexpected(std::string("the key file has more than two lines"));
  }
  PublicKey key;
  copy_into(key.key_id, *bytes, 2);
  copy_into(key.key, *bytes, 2 + kKeyIdBytes);
  return key;
}

std::expected<PackageSignature, std::string> read_package_signature(std::string_view feed_text) {
  const auto text = decode_text(feed_text);
  if (!text || text->size() > kMaxFileText) return std::unexpected(std::string("the signature is not base64 text"));
  const auto lines = split_lines(*text);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return std::unexpected(std::string("the signature file is malformed"));
  for (std::size_t i = 4; i < lines.size(); ++i) {
    if (!lines[i].empty()) return std::unexpected(std::string("the signature file has more than four lines"));
  }
  // 2 + 8 + 64 is 74 bytes, or 100 base64 characters with padding. The comment's signature below
  // is a bare 64 bytes, with no tag or key id.
  const auto signature = decode_line(lines[1], 2 + kKeyIdBytes + 64);
  const auto comment_signature = decode_line(lines[3], 64);
  if (!signature || !comment_signature) return std::unexpected(std::string("the signature file is malformed"));
  PackageSignature out;
  if (tag_is(*signature, kPrehashedTag)) {
    out.prehashed = true;
  } else if (tag_is(*signature, kPlainTag)) {
    out.prehashed = false;
  } else {
    return std::unexpected(std::string("the signature's algorithm is not supported"));
  }
  copy_into(out.key_id, *signature, 2);
  copy_into(out.signature, *signature, 2 + kKeyIdBytes);
  out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::copy(comment_signature->begin(), comment_signature->end(), out.comment_signature.begin());
  return out;
}

std::expected<void, std::string> verify_package(const std::filesystem::path& package,
                                                const PackageSignature& signature, const PublicKey& key) {
  if (!sodium_ready()) return std::unexpected(std::string("the signature library cannot start"));
  // The id is only a label that gives a clearer reason for a wrong key; whether the package is
  // accepted rests on the signature checks below.
  if (signature.key_id != key.key_id) return std::unexpected(std::string("the package is signed with another key"));
  bool matches = false;
  if (signature.prehashed) {
    crypto_generichash_state state;
    // An unkeyed hash with the largest output, 64 bytes, which is BLAKE2b-512. Only these 64 bytes
    // are signed, so memory use does not grow with the package.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    auto read = read_chunks(package, [&](const std::uint8_t* data, std::size_t n) {
      crypto_generichash_update(&state, data, n);
    });
    if (!read) return read;
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash_final(&state, digest.data(), digest.size());
    matches = crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data()) == 0;
  } else {
    // Here the signature covers the file's own bytes and the verify call takes them in one piece,
    // so the whole package is held in memory.
    std::vector<std::uint8_t> whole;
    auto read = read_chunks(package, [&](const std::uint8_t* data, std::size_t n) { whole.insert(whole.end(), data, data + n); });
    if (!read) return read;
    matches = crypto_sign_verify_detached(signature.signature.data(), whole.data(), whole.size(), key.key.data()) == 0;
  }
  if (!matches) return std::unexpected(std::string("the package's signature does not match"));
  // The trusted comment is signed together with the package's signature.
  std::vector<std::uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
  // The signed message is the 64 signature bytes followed directly by the comment text, so a
  // 10-character comment gives 74 bytes. This order must stay, and it ties the comment to this one
  // signature: a comment taken from another package's signature fails.
  signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.comment_signature.data(), signed_comment.data(), signed_comment.size(),
                                  key.key.data()) != 0)
    return std::unexpected(std::string("the signature's trusted comment does not match"));
  return {};
}

}  // namespace lv::updates
