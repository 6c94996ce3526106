/*
 * Builds and reads the texts of a browser sign-in with PKCE. On the way out, make_pkce_token draws
 * a random token, pkce_challenge hashes a verifier, and authorize_url puts challenge and state
 * into the address to open. On the way back, read_callback splits the callback address, checks its
 * scheme, host and path, decodes the query and reports either a code or the provider's error. It
 * hands the returned state on without judging it: comparing it with the state sent out is left to
 * the caller, and constant_time_equal can serve for that.
 */
#include "bindings/desktop-plugin/services/account/sign_in_texts.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "bindings/desktop-plugin/services/account/http_client.hpp"
#include "kernel/core/ascii.hpp"
#include "kernel/core/sha256.hpp"
#include "kernel/json/base64.hpp"

namespace lv::account {
namespace {

constexpr std::size_t kEntropySlice = 256;  // getentropy's limit per call

// The characters that form encoding leaves alone. "~" is not among them and becomes %7E.
bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
         c == '.' || c == '_';
}

std::string percent_decode_form(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      // Both digits must lie inside the text: "%41" gives "A" (4 * 16 + 1 = 65), while a trailing
      // "%4" is copied unchanged. Decoding is a single pass, so "%2541" gives "%41" and not "A".
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && core::ascii_hex_value(text[i + 1]) >= 0 &&
               core::ascii_hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(core::ascii_hex_value(text[i + 1]) * 16 + core::ascii_hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);  // a "%" without two hexadecimal digits stays as it is
    }
  }
  return out;
}

// The first pair of that name whose value is not empty.
const std::string* first_value(const std::vector<std::pair<std::string, std::string>>& pairs, std::string_view name) {
  for (const auto& [key, value] : pairs)
    if (key == name && !value.empty()) return &value;
  return nullptr;
}

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

std::expected<void, int> system_entropy(std::span<std::uint8_t> bytes) {
  // A request for 600 bytes is filled in slices of 256, 256 and 88; an empty span succeeds without
  // a call. After a failure the earlier slices are already written, so the buffer must not be
  // used.
  for (std::size_t at = 0; at < bytes.size(); at += kEntropySlice) {
    const std::size_t n = std::min(kEntropySlice, bytes.size() - at);
    if (::getentropy(bytes.data() + at, n) != 0) return std::unexpected(errno);
  }
  return {};
}

std::expected<std::string, ServiceError> make_pkce_token(std::size_t byte_count, const EntropySource& entropy) {
  std::vector<std::uint8_t> bytes(byte_count, 0);
  // An empty `entropy` selects the system's generator; a given one replaces it entirely. Its error
  // value is dropped, and the caller sees the same "auth" failure in both cases.
  const auto filled = entropy ? entropy(bytes) : system_entropy(bytes);
  if (!filled) return std::unexpected(ServiceError{"auth", "the OS random number generator is unavailable"});
  std::string token = json::encode_base64url(bytes);
  std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
  return token;
}

std::string pkce_challenge(std::string_view verifier) {
  core::Sha256 hasher;
  // The hash covers the verifier's text as it is sent, not the random bytes it was encoded from,
  // since the server repeats the calculation on that text.
  hasher.write(verifier);
  const auto digest = hasher.finish();
  return json::encode_base64url(digest);
}

std::string form_urlencode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    // Without the cast, a byte above 0x7F could be negative where char is signed, and `c >> 4`
    // would index outside kHex. The two bytes of "é" become %C3%A9.
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::expected<std::string, ServiceError> authorize_url(std::string_view account_url, std::string_view challenge,
                                                       std::string_view state) {
  const std::string address = fmt::format("{}/auth/v1/authorize", account_url);
  // Parsed only to refuse an unusable configured address before a browser is sent there; the parts
  // themselves are not used.
  if (const auto parsed = parse_http_url(address); !parsed)
    return std::unexpected(ServiceError{"not_configured", fmt::format("invalid Supabase URL: {}", parsed.error())});
  // The state goes into the redirect address unescaped, so it has to consist of URL-safe
  // characters. The whole redirect is then encoded once more as a value, which keeps its own "?"
  // and "=" from being read as part of the outer query.
  const std::string redirect = fmt::format("{}?state={}", kCallbackUrl, state);
  return fmt::format("{}{}provider=google&redirect_to={}&code_challenge={}&code_challenge_method=s256", address,
                     address.find('?') == std::string::npos ? '?' : '&', form_urlencode(redirect),
                     form_urlencode(challenge));
}

std::optional<CallbackUrl> parse_callback_url(std::string_view text) {
  // A URL has a scheme (a letter, then letters, digits, "+", "-", ".")
  // and no white space or control characters.
  for (const char c : text)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return std::nullopt;
  // The colon at position 0 is refused as well, which makes reading scheme[0] below valid.
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view scheme = text.substr(0, colon);
  if (!((scheme[0] >= 'a' && scheme[0] <= 'z') || (scheme[0] >= 'A' && scheme[0] <= 'Z'))) return std::nullopt;
  if (!std::all_of(scheme.begin(), scheme.end(), is_scheme_char)) return std::nullopt;
  CallbackUrl url;
  url.scheme = core::ascii_lower(scheme);
  std::string_view rest = text.substr(colon + 1);
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  // Without "//" there is no authority: `host` stays unset and the rest is the path, as in
  // "lumovessa:callback".
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    // `slash` may be npos. The authority is then all of the rest, and the path has to be set to
    // empty here because substr(npos) would throw.
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (const std::size_t port = authority.rfind(':'); port != std::string_view::npos) {
      const std::string_view digits = authority.substr(port + 1);
      if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
      authority = authority.substr(0, port);
    }
    url.host = std::string(authority);
  }
  url.path = std::string(rest);
  return url;
}

bool check_callback_url(const CallbackUrl& url) {
  if (url.scheme != "lumovessa" || !url.host || *url.host != "auth") return false;
  std::string_view path = url.path;
  while (path.ends_with('/')) path.remove_suffix(1);
  return path == "/callback";
}

bool is_auth_callback_url(std::string_view text) {
  const auto url = parse_callback_url(text);
  return url && check_callback_url(*url);
}

std::vector<std::pair<std::string, std::string>> decode_form_pairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    // Pieces are cut at "&" and "=" before decoding, so an encoded "%26" stays inside its value.
    // "a=1&&b" gives ("a","1") and ("b",""), and "a=b=c" gives the value "b=c". Duplicate names
    // are kept in order.
    const std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (piece.empty()) continue;
    const std::size_t eq = piece.find('=');
    pairs.emplace_back(percent_decode_form(piece.substr(0, eq)),
                       eq == std::string_view::npos ? std::string() : percent_decode_form(piece.substr(eq + 1)));
  }
  return pairs;
}

std::expected<CallbackReading, ServiceError> read_callback(std::string_view text) {
  const auto bad = [](std::string_view what) {
    return std::unexpected(ServiceError{"bad_callback", fmt::format("unexpected sign-in callback: {}", what)});
  };
  const auto url = parse_callback_url(text);
  if (!url) return bad("not a URL");
  if (!check_callback_url(*url)) return bad("not lumovessa://auth/callback");
  const auto pairs = decode_form_pairs(url->query);
  CallbackReading reading;
  // Read before the error check, so that a provider's refusal carries its state as well and can be
  // matched to the sign-in it belongs to. A missing state is not an error here.
  if (const std::string* state = first_value(pairs, "state")) reading.state = *state;
  const std::string* error = first_value(pairs, "error");
  if (!error) error = first_value(pairs, "error_code");
  // An error outranks a code if both are present. Empty values do not count, so "error=&code=abc"
  // is read as a success with the code "abc".
  if (error) {
    reading.provider_error = *error;
    if (const std::string* detail = first_value(pairs, "error_description")) reading.error_detail = *detail;
    return reading;
  }
  const std::string* code = first_value(pairs, "code");
  if (!code) return bad("no authorization code");
  reading.code = *code;
  return reading;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char differ = 0;
  // Differences are collected with OR and the loop has no early exit, so the time taken does not
  // tell where the first differing byte is. Texts of different length are answered at once.
  for (std::size_t i = 0; i < a.size(); ++i)
    differ |= static_cast<unsigned char>(static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
  return differ == 0;
}

}  // namespace lv::account
