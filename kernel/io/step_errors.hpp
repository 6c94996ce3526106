#pragma once
// Errors of the STEP reader before geometry conversion.
//
// `ReadError` is the refusal of one holder field reader: a single message in
// one of the six fixed forms (invalid type, invalid value, invalid length,
// unknown variant, unknown field, the place-holder key message). It carries
// no position; the first refusal is handed up unchanged.
//
// `RecordReadError` is the failure of the exchange-structure parser, of the
// typed record readers (a `ReadError` wrapped as a deserialisation failure)
// and of reference resolution. Its text, `to_string`, is what the load driver
// writes to standard error for a refused instance and what the import report
// records for an unresolved entity.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace lv::io {

struct ReadError {
  std::string message;
  bool operator==(const ReadError&) const = default;
};

namespace record_error {

// The tokenizer's report: numbered frames, each "{n}: at line {line}:" or
// "{n}: at line {line}, in {context}:", the source line, a caret line and an
// optional line saying what was expected, then an empty line.
struct Tokenize {
  std::string trace;
  bool operator==(const Tokenize&) const = default;
};
// Text after the end of the exchange structure.
struct ExtraInput {
  std::string rest;
  bool operator==(const ExtraInput&) const = default;
};
// A typed record reader refused a value.
struct Deserialize {
  std::string message;
  bool operator==(const Deserialize&) const = default;
};
// No table consulted holds the entity id.
struct LookupFailed {
  std::uint64_t id = 0;
  bool operator==(const LookupFailed&) const = default;
};
// A reference to a value instance or a constant where an entity is needed.
struct UnsupportedReference {
  bool operator==(const UnsupportedReference&) const = default;
};
// Resolution met an id already on its path of lookups.
struct ReferenceCycle {
  std::uint64_t id = 0;
  bool operator==(const ReferenceCycle&) const = default;
};
// Resolution nested lookups by id deeper than it follows.
struct ReferencesTooDeep {
  std::uint64_t id = 0;
  bool operator==(const ReferencesTooDeep&) const = default;
};
// One resolution would build more records than it may.
struct TooManyRecords {
  std::uint64_t id = 0;
  bool operator==(const TooManyRecords&) const = default;
};

}  // namespace record_error

struct RecordReadError
    : std::variant<record_error::Tokenize, record_error::ExtraInput, record_error::Deserialize,
                   record_error::LookupFailed, record_error::UnsupportedReference, record_error::ReferenceCycle,
                   record_error::ReferencesTooDeep, record_error::TooManyRecords> {
  using variant::variant;
};

// The resolution error of every lookup by id; one type with the reader's.
using StepLookupError = RecordReadError;

// How many lookups by id one resolution follows inside each other, and how
// many records it may build; real files stay far below both, a crafted one
// meets them instead of exhausting the stack or the memory.
inline constexpr std::uint64_t kMaxResolutionDepth = 128;
inline constexpr std::uint64_t kMaxResolvedRecords = std::uint64_t{1} << 20;

// "Error while tokenizing STEP input\n{}", "Extra input string remains
// behind: {}", "Error while deserialize STEP struct: {}", "Lookup failed for
// #{}", "not implemented: ENTITY is only supported now", and the three
// resolution limits.
std::string to_string(const RecordReadError& error);

inline RecordReadError lookup_failed(std::uint64_t id) { return record_error::LookupFailed{id}; }

}  // namespace lv::io
