#pragma once
// Package signatures: Ed25519 in the two-line key and four-line signature
// files of the common signing tool. The key is the build's own (base64 of
// its key file); a signature comes with the feed and is checked against
// that key only, never against anything the network supplies.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace lv::updates {

inline constexpr std::size_t kKeyIdBytes = 8;

struct PublicKey {
  std::array<std::uint8_t, kKeyIdBytes> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct PackageSignature {
  // The signature is over the BLAKE2b-512 digest of the package ("ED"),
  // else over the package itself ("Ed").
  bool prehashed = true;
  std::array<std::uint8_t, kKeyIdBytes> key_id{};
  std::array<std::uint8_t, 64> signature{};
  // The text after "trusted comment: ", signed together with the signature.
  std::string trusted_comment;
  std::array<std::uint8_t, 64> comment_signature{};
};

// The configured key: the base64 text of the key file (an "untrusted
// comment:" line, then the key line). The reason when it is not one.
std::expected<PublicKey, std::string> read_public_key(std::string_view config_text);

// A signature as the feed carries it: the base64 text of the signature file
// (untrusted comment, signature, trusted comment, comment signature).
std::expected<PackageSignature, std::string> read_package_signature(std::string_view feed_text);

// Checks the file against the signature and the key: the key ids, the
// package's signature and the trusted comment's. The reason otherwise.
std::expected<void, std::string> verify_package(const std::filesystem::path& package,
                                                const PackageSignature& signature, const PublicKey& key);

}  // namespace lv::updates
