#pragma once
// The ISO 10303-21 exchange-structure parser.
//
// It reads the whole text (the ISO-10303-21 line, the HEADER section, any
// number of DATA sections, the closing line) and hands every entity
// instance of every DATA section, in file order, to a sink. Parameters are
// held in a flat arena of fixed-size nodes: the parser allocates nothing per
// character or per token, and a streaming sink sees each instance in an
// arena that is reused for the next one, so memory stays proportional to
// the largest instance, not to the file.
//
// What it accepts beyond the letter of the standard, as real files need:
// carriage returns, tabs and comments between any two tokens, strings
// spanning lines (the line breaks are not part of the text), reals without
// digits after the point ("1.E-006"), lower-case letters in keywords and
// exponents, and underflowing reals, read as zero. It decodes the doubled
// apostrophe of strings and nothing else. Integers and instance numbers that
// do not fit 64 bits and reals beyond the double range are syntax errors.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/io/step_errors.hpp"

namespace lv::io {

// The nine kinds of parameter value, and the four kinds of reference.
enum class ParameterKind : std::uint8_t {
  Typed,
  Integer,
  Real,
  String,
  Enumeration,
  List,
  Reference,
  NotProvided,
  Omitted,
};
enum class ReferenceKind : std::uint8_t { Entity, Value, ConstantEntity, ConstantValue };

// One node of the parameter arena. Lists keep their elements contiguous.
struct ParameterNode {
  ParameterKind kind = ParameterKind::NotProvided;
  ReferenceKind reference_kind = ReferenceKind::Entity;
  // Text length: string, enumeration, typed keyword, reference name.
  std::uint32_t length = 0;
  union {
    std::int64_t integer;
    double real;
    const char* text;        // string, enumeration, keyword, reference name
    std::uint64_t id;        // entity and value references
    std::uint32_t first[2];  // list: first element, element count
  };
  // Typed value: the index of its inner value.
  std::uint32_t inner = 0;

  ParameterNode() : integer(0) {}
};

// A read-only view of one parameter value inside its arena.
class Parameter {
 public:
  Parameter() = default;
  Parameter(const ParameterNode* base, std::uint32_t index) : base_(base), index_(index) {}

  [[nodiscard]] ParameterKind kind() const { return node().kind; }
  [[nodiscard]] bool is(ParameterKind k) const { return node().kind == k; }

  [[nodiscard]] std::int64_t integer() const { return node().integer; }
  [[nodiscard]] double real() const { return node().real; }
  // String content (apostrophes decoded) or enumeration word (between the dots).
  [[nodiscard]] std::string_view text() const { return {node().text, node().length}; }
  // Typed value: its keyword and its inner value.
  [[nodiscard]] std::string_view keyword() const { return {node().text, node().length}; }
  [[nodiscard]] Parameter inner() const { return {base_, node().inner}; }
  // Reference: its kind, and its number (entity, value) or name (constants).
  [[nodiscard]] ReferenceKind reference_kind() const { return node().reference_kind; }
  [[nodiscard]] std::uint64_t reference_id() const { return node().id; }
  [[nodiscard]] std::string_view reference_name() const { return {node().text, node().length}; }
  // List: its element count and elements.
  [[nodiscard]] std::size_t size() const { return node().first[1]; }
  [[nodiscard]] Parameter operator[](std::size_t i) const {
    return {base_, static_cast<std::uint32_t>(node().first[0] + i)};
  }

  // The node itself, for code that copies parameters between arenas.
  [[nodiscard]] const ParameterNode& node() const { return base_[index_]; }

 private:
  const ParameterNode* base_ = nullptr;
  std::uint32_t index_ = 0;
};

// One record: an entity name and its parameter list (a list value).
struct PartialRecord {
  std::string_view keyword;
  Parameter parameter;
};

// One DATA-section instance: its id and either one simple record or the
// partial records of a complex instance, in file order.
struct EntityInstance {
  std::uint64_t id = 0;
  bool is_complex = false;
  std::span<const PartialRecord> records;
};

// Receives the instances of the DATA sections. An instance and its
// parameters are valid only during the call: the parser reuses its storage
// for the next instance.
class ExchangeSink {
 public:
  virtual ~ExchangeSink() = default;
  virtual void instance(std::size_t data_section, const EntityInstance& instance) = 0;
};

// The deepest nesting of parameter lists the parser follows; the load entry
// refuses deeper texts before parsing, with the line of the offending list.
inline constexpr std::size_t kMaxParameterNesting = 256;

// Parses `text`; calls the sink for every instance of every DATA section.
// Returns the number of DATA sections, or the parser's failure (a tokenizer
// report in frame form, or the extra input after the end). Keywords and
// most strings are views into `text`, which must outlive every use of the
// instances.
std::expected<std::size_t, RecordReadError> parse_exchange_structure(std::string_view text, ExchangeSink& sink);

// A whole parse kept in memory: every DATA section's instances.
struct ExchangeStructure {
  std::string text;
  std::vector<ParameterNode> nodes;
  std::vector<std::unique_ptr<std::string>> decoded;
  std::vector<PartialRecord> records;
  std::vector<std::vector<EntityInstance>> data_sections;
};

// Parses a copy of `text` and keeps every instance.
std::expected<std::unique_ptr<ExchangeStructure>, RecordReadError> parse_step_text(std::string_view text);

}  // namespace lv::io
