/*
 * Turns JSON into records and single values, with the names and rules of a record held in one
 * RecordSpec that two paths share. On the value path RecordReader settles the form (object, array
 * or neither) when constructed, locate() turns a member name into a value and a rank, and fail()
 * keeps the error of smallest rank until finish() gives it out. On the text path TextRecordState
 * is driven as begin(), then next_member() or next_element() with the member's value read between
 * calls, then end(), and the first error ends the reading. The free functions read numbers, texts
 * and words of closed sets for both paths.
 */
#include "kernel/json/record.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "kernel/core/fault.hpp"

namespace lv::json {

// ---- RecordSpec ---------------------------------------------------------------

std::optional<std::size_t> RecordSpec::index_of(std::string_view member) const {
  // The index found is more than a lookup result: it is the member's place in a positional array,
  // its bit in seen_ and its part of the rank of a missing member. Reordering `members` therefore
  // changes what is read and which error is reported. Names are compared exactly, and the first
  // match wins.
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (members[i].name == member) return i;
    for (std::string_view alias : members[i].aliases) {
      if (alias == member) return i;
    }
  }
  return std::nullopt;
}

std::string RecordSpec::expected_members() const {
  std::vector<std::string_view> names;
  names.reserve(members.size());
  for (const RecordMember& m : members) {
    names.insert(names.end(), m.aliases.begin(), m.aliases.end());
    names.push_back(m.name);
  }
  return expected_list(names);
}

std::string RecordSpec::expected_type() const { return type_text.empty() ? struct_text(name) : type_text; }

std::string RecordSpec::too_long_text() const {
  return too_long == TooLongArray::ElementsInSequence ? elements_in_sequence_text(members.size())
                                                      : std::string(kFewerElementsInArray);
}

std::string RecordSpec::expected_length() const {
  return length_text.empty() ? struct_with_elements_text(name, members.size()) : length_text;
}

// ---- Single values ---------------------------------------------------------------

std::expected<double, JsonError> read_f64(const JsonValue& v) {
  if (const JsonNumber* n = v.as_number()) return number_to_f64(*n);
  return std::unexpected(json_error(invalid_type(describe_value(v), "f64")));
}

std::expected<bool, JsonError> read_bool(const JsonValue& v) {
  if (const bool* b = v.as_bool()) return *b;
  return std::unexpected(json_error(invalid_type(describe_value(v), "a boolean")));
}

std::expected<std::string, JsonError> read_string(const JsonValue& v) {
  if (const std::string* s = v.as_string()) return *s;
  return std::unexpected(json_error(invalid_type(describe_value(v), "a string")));
}

std::expected<std::uint64_t, JsonError> read_unsigned(const JsonValue& v, std::string_view type_name,
                                                      std::uint64_t max) {
  const JsonNumber* n = v.as_number();
  // Alternative 0 of JsonNumber is unsigned, 1 signed and 2 the float. A float is a wrong type
  // even when its value is whole, so 3.0 fails here while an integer out of range fails below as a
  // wrong value.
  if (n == nullptr || n->index() == 2) {
    return std::unexpected(json_error(invalid_type(describe_value(v), type_name)));
  }
  // A number held in the signed alternative is refused without looking at it. For a u8, 300 is
  // unsigned but above 255, and -1 is signed, so both end in the invalid-value error.
  if (n->index() == 0 && std::get<0>(*n) <= max) return std::get<0>(*n);
  return std::unexpected(json_error(invalid_value(describe_value(v), type_name)));
}

std::expected<std::int64_t, JsonError> read_signed(const JsonValue& v, std::string_view type_name,
                                                   std::int64_t min, std::int64_t max) {
  const JsonNumber* n = v.as_number();
  if (n == nullptr || n->index() == 2) {
    return std::unexpected(json_error(invalid_type(describe_value(v), type_name)));
  }
  if (n->index() == 0) {
    const std::uint64_t u = std::get<0>(*n);
    // The test on max comes before the cast because a negative max would turn into a huge unsigned
    // bound and let everything through. Once u is within max, it also fits the signed result: for
    // an i8, 127 passes and 200 falls through to the error.
    if (max >= 0 && u <= static_cast<std::uint64_t>(max)) return static_cast<std::int64_t>(u);
  } else {
    const std::int64_t i = std::get<1>(*n);
    if (i >= min && i <= max) return i;
  }
  return std::unexpected(json_error(invalid_value(describe_value(v), type_name)));
}

namespace {
// The position in `words` is the result, and enum_word_reader casts it straight to an enumerator,
// so a word list must stand in the order of its enum. Matching is exact.
std::optional<std::size_t> find_word(std::span<const std::string_view> words, std::string_view w) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == w) return i;
  }
  return std::nullopt;
}
}  // namespace

std::expected<std::size_t, JsonError> read_word(const JsonValue& v, std::span<const std::string_view> words) {
  if (const std::string* s = v.as_string()) {
    if (auto i = find_word(words, *s)) return *i;
    return std::unexpected(json_error(unknown_variant(*s, expected_list(words))));
  }
  if (const JsonObject* o = v.as_object()) {
    // Checked first because at(0) below needs a member to exist; {} and a map of two words get the
    // same message.
    if (o->size() != 1) {
      return std::unexpected(json_error(invalid_value(kFoundMap, "map with a single key")));
    }
    const JsonMember& m = o->at(0);
    const auto i = find_word(words, m.key);
    if (!i) return std::unexpected(json_error(unknown_variant(m.key, expected_list(words))));
    const JsonObject* inner = m.value.as_object();
    // The word is looked up before its value is judged, so an unknown word with a bad value is
    // reported as the unknown word. Both null and {} pass as "no payload"; [] or {"a": 1} do not.
    if (!m.value.is_null() && (inner == nullptr || !inner->empty())) {
      return std::unexpected(json_error(invalid_type(describe_value(m.value), "unit")));
    }
    return *i;
  }
  return std::unexpected(json_error(invalid_type(describe_value(v), "string or map")));
}

std::expected<std::size_t, JsonError> read_unit_word(const JsonValue& v, std::span<const std::string_view> words) {
  // Catches only the case where read_word would be too lenient or comes to the same refusal: a
  // known word with a value other than null. For a word `a`, {"a": {}} fails here though read_word
  // accepts it. Everything else, an unknown word included, goes on to read_word and gets its
  // messages.
  if (const JsonObject* o = v.as_object(); o != nullptr && o->size() == 1) {
    const JsonMember& m = o->at(0);
    if (find_word(words, m.key) && !m.value.is_null()) {
      return std::unexpected(json_error(invalid_type(describe_value(m.value), "unit")));
    }
  }
  return read_word(v, words);
}

std::expected<std::size_t, JsonError> read_text_word(TextReader& reader, std::span<const std::string_view> words) {
  auto kind = reader.peek_value();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind == TokenKind::String) {
    auto word = reader.read_string();
    if (!word) return std::unexpected(std::move(word.error()));
    if (auto i = find_word(words, *word)) return *i;
    return std::unexpected(reader.error_here(unknown_variant(*word, expected_list(words))));
  }
  if (*kind != TokenKind::Object) return std::unexpected(reader.error_at_next(syntax::kExpectedValue));
  if (auto r = reader.begin_object(kFoundMap); !r) return std::unexpected(std::move(r.error()));
  auto key = reader.next_key();
  if (!key) return std::unexpected(std::move(key.error()));
  // No key means the object is empty, so there is no word to read.
  if (!*key) return std::unexpected(reader.error_at_next(syntax::kExpectedValue));
  const auto index = find_word(words, **key);
  if (!index) return std::unexpected(reader.error_after_key(unknown_variant(**key, expected_list(words))));
  auto null = reader.skip_null();
  if (!null) return std::unexpected(std::move(null.error()));
  // The value is still unread at this point, so it can be described for the message.
  if (!*null) {
    auto found = reader.describe_next();
    if (!found) return std::unexpected(std::move(found.error()));
    return std::unexpected(reader.error_here(invalid_type(*found, "unit")));
  }
  // Any byte but the closing brace, such as the comma before a second member, is refused here with
  // "expected value". When there is no byte to look at, end_object() is left to report it.
  if (auto next = reader.peek_byte(); next && *next != '}') {
    return std::unexpected(reader.error_at_next(syntax::kExpectedValue));
  }
  if (auto r = reader.end_object(); !r) return std::unexpected(std::move(r.error()));
  return *index;
}

// Unlike read_word, a tag has no object form: {"a": null} is a wrong type here even if `a` is in
// the list.
std::expected<std::size_t, JsonError> read_tag(const JsonValue& v, std::span<const std::string_view> words) {
  const std::string* s = v.as_string();
  if (s == nullptr) return std::unexpected(json_error(invalid_type(describe_value(v), "variant identifier")));
  if (auto i = find_word(words, *s)) return *i;
  return std::unexpected(json_error(unknown_variant(*s, expected_list(words))));
}

namespace detail {

JsonError not_a_sequence(const JsonValue& v) { return json_error(invalid_type(describe_value(v), "a sequence")); }

JsonError fixed_array_error(const JsonValue& v, std::size_t n, std::size_t count, bool too_long, TooLongArray form) {
  const std::string expected = fmt::format("an array of length {}", n);
  // Tested before the lengths because `count` means nothing for a value that is not an array;
  // read_fixed_array passes 0 then.
  if (!v.is_array()) return json_error(invalid_type(describe_value(v), expected));
  if (too_long) {
    return json_error(invalid_length(
        count, form == TooLongArray::ElementsInSequence ? elements_in_sequence_text(n) : std::string(kFewerElementsInArray)));
  }
  return json_error(invalid_length(count, expected));
}

}  // namespace detail

// ---- RecordReader --------------------------------------------------------------
//
// Every error gets a rank, and the smallest rank wins: in the object form a
// present member's rank is its position in key order, and missing members
// rank after all present ones, in declaration order; in the array form an
// element's rank is its index, and length errors rank after all elements.

RecordReader::RecordReader(const JsonValue& value, const RecordSpec& spec) : spec_(spec) {
  if ((object_ = value.as_object()) != nullptr) {
    // Keys are visited in key order, so the first unknown one has the smallest rank of its kind
    // and the scan can stop there. It may still lose to a present member with an earlier key whose
    // value fails to read.
    if (spec.unknown == UnknownMembers::Refuse) {
      for (std::size_t p = 0; p < object_->size(); ++p) {
        const std::string& key = object_->at(p).key;
        if (spec.index_of(key) || (!spec.tag.empty() && key == spec.tag)) continue;
        fail(p, json_error(unknown_field(key, spec.expected_members())));
        break;
      }
    }
  } else if ((array_ = value.as_array()) != nullptr) {
    const std::size_t count = array_->size();
    // Skipped leading elements count toward the length. With one skipped element and three members
    // the capacity is 4, so an array of 6 fails at rank 4, behind a bad element at index 1 to 3.
    const std::size_t capacity = spec.skip_elements + spec.members.size();
    if (count > capacity) {
      fail(capacity, json_error(invalid_length(count, spec.too_long_text())));
    } else if (count < spec.min_elements || count < spec.skip_elements) {
      // Rank `count` lies just past the last present element. Missing members found later rank at
      // count plus their index, so this error, recorded first, also wins the tie with a missing
      // member 0.
      fail(count, json_error(invalid_length(count, spec.expected_length())));
    }
  } else {
    // Rank 0 cannot be beaten. Both object_ and array_ stay null, so the accessors find no value
    // and return their defaults.
    fail(0, json_error(invalid_type(describe_value(value), spec.expected_type())));
  }
}

void RecordReader::fail(std::size_t rank, JsonError error) {
  // The comparison is strict, so of two errors with equal rank the earlier recorded one stays.
  // Because ranks decide, accessors may be called in any order as far as different ranks go.
  if (rank < best_rank_) {
    best_rank_ = rank;
    best_error_ = std::move(error);
  }
}

RecordReader::Slot RecordReader::locate(std::string_view name, Presence presence) {
  const bool required = presence == Presence::Required;
  // Only an optional member reads null as absent.
  const bool null_is_absent = presence == Presence::Optional;
  // Looked up before the form of the input matters, so a name that is not in the spec throws for
  // any input: it is a mistake in the calling code, not in the JSON. Callers must pass the
  // member's own name, since an alias passed here would be met again in the alias loop below and
  // taken for a duplicate.
  const auto index = spec_.index_of(name);
  if (!index) {
    throw core::KernelFault(fmt::format("record {} has no member `{}`", spec_.name, name));
  }
  if (object_ != nullptr) {
    auto p = object_->index_of(name);
    for (std::string_view alias : spec_.members[*index].aliases) {
      const auto q = object_->index_of(alias);
      if (!q) continue;
      if (p) {
        // Given under two of its names: the later key in key order is the
        // repeated one.
        fail(std::max(*p, *q), json_error(duplicate_field(name)));
        return Slot{kNoError, nullptr};
      }
      p = q;
    }
    if (p) {
      const JsonValue* v = &object_->at(*p).value;
      if (v->is_null() && null_is_absent) v = nullptr;
      // The rank is kept even when null was turned into nullptr, so report() can still place an
      // error at this member.
      return Slot{*p, v};
    }
    // Starts past every present key. In an object of 2 keys, missing members 1 and 3 rank 3 and 5,
    // so member 1 is reported, and a bad value at rank 0 or 1 goes before both.
    if (required) fail(object_->size() + *index, json_error(missing_field(name)));
    return Slot{kNoError, nullptr};
  }
  if (array_ != nullptr) {
    const std::size_t i = spec_.skip_elements + *index;
    if (i < array_->size()) {
      const JsonValue* v = &(*array_)[i];
      if (v->is_null() && null_is_absent) v = nullptr;
      return Slot{i, v};
    }
    if (required) {
      // Only the number in the message changes with length_names_missing_member; the rank follows
      // declaration order either way.
      const std::size_t length = spec_.length_names_missing_member ? i : array_->size();
      fail(array_->size() + *index, json_error(invalid_length(length, spec_.expected_length())));
    }
    return Slot{kNoError, nullptr};
  }
  return Slot{kNoError, nullptr};
}

const JsonValue* written_member(const JsonValue& record, const RecordSpec& spec, std::string_view name) {
  if (const JsonObject* o = record.as_object()) return o->find(name);
  if (const JsonArray* a = record.as_array()) {
    // An unlisted name gives nullptr here, where locate() throws.
    const auto index = spec.index_of(name);
    if (!index) return nullptr;
    const std::size_t i = spec.skip_elements + *index;
    if (i < a->size()) return &(*a)[i];
  }
  return nullptr;
}

const JsonValue* RecordReader::member(std::string_view name) {
  // Presence::Optional keeps an absent member from being recorded as an error. A member given
  // under two names still is, and comes back as nullptr.
  const Slot slot = locate(name, Presence::Optional);
  return slot.value;
}

void RecordReader::report(std::string_view name, JsonError error) {
  const Slot slot = locate(name, Presence::Optional);
  // An absent member has no rank of its own. kNoError itself would never pass the test in fail(),
  // so the largest rank below it is used: the record fails, but any error with a smaller rank is
  // preferred.
  fail(slot.rank == kNoError ? kNoError - 1 : slot.rank, std::move(error));
}

std::expected<void, JsonError> RecordReader::finish() {
  // The error is copied, not moved out, so finish() can be called again with the same result.
  if (best_rank_ != kNoError) return std::unexpected(best_error_);
  return {};
}

// ---- Records from text ----------------------------------------------------------

namespace detail {

namespace {
// Equals the 4 words of 64 bits in seen_. mark() and seen() do no bounds check, so the two sizes
// must change together.
constexpr std::size_t kMaxTextRecordMembers = 256;
}

std::expected<bool, JsonError> TextRecordState::begin() {
  if (spec_.members.size() > kMaxTextRecordMembers) {
    throw core::KernelFault(fmt::format("record {} has too many members", spec_.name));
  }
  auto kind = reader_.peek_value();
  if (!kind) return std::unexpected(std::move(kind.error()));
  // The expected text is built only when it is needed for an error.
  if (*kind == TokenKind::Array) {
    if (auto r = reader_.begin_array({}); !r) return std::unexpected(std::move(r.error()));
    object_ = false;
    for (std::size_t i = 0; i < spec_.skip_elements; ++i) {
      auto more = reader_.next_element();
      if (!more) return std::unexpected(std::move(more.error()));
      // The array is closed first, so the error's position is after the bracket. With two elements
      // to skip and one present, elements_ is 1 and the message says "invalid length 1".
      if (!*more) {
        if (auto r = reader_.end_array(); !r) return std::unexpected(std::move(r.error()));
        return std::unexpected(reader_.error_here(invalid_length(elements_, spec_.expected_length())));
      }
      if (auto r = reader_.skip_value(); !r) return std::unexpected(std::move(r.error()));
      ++elements_;
    }
    return false;
  }
  if (auto r = reader_.begin_object(*kind == TokenKind::Object ? std::string() : spec_.expected_type()); !r) {
    return std::unexpected(std::move(r.error()));
  }
  object_ = true;
  return true;
}

std::expected<std::optional<std::size_t>, JsonError> TextRecordState::next_member() {
  for (;;) {
    auto key = reader_.next_key();
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) return std::optional<std::size_t>{};
    const std::string_view name = **key;
    const auto index = spec_.index_of(name);
    if (!index) {
      // The value has to be skipped before the next key can be read. A tag passes even in a record
      // that refuses unknown members.
      if (spec_.unknown == UnknownMembers::Skip || (!spec_.tag.empty() && name == spec_.tag)) {
        if (auto r = reader_.skip_value(); !r) return std::unexpected(std::move(r.error()));
        continue;
      }
      return std::unexpected(reader_.error_after_key(unknown_field(name, spec_.expected_members())));
    }
    // Marks are kept per member, not per key, so a name followed by one of its aliases is a
    // duplicate too, reported under the member's own name.
    if (seen(*index)) return std::unexpected(reader_.error_after_key(duplicate_field(spec_.members[*index].name)));
    mark(*index);
    return std::optional<std::size_t>(*index);
  }
}

std::expected<std::optional<std::size_t>, JsonError> TextRecordState::next_element() {
  // Cannot go below zero: begin() has already counted the skipped elements into elements_.
  const std::size_t member = elements_ - spec_.skip_elements;
  // All members are filled. The reader is left where it is, with closed_ still false, so that
  // end() deals with the closing bracket or with elements to spare.
  if (member >= spec_.members.size()) return std::optional<std::size_t>{};
  auto more = reader_.next_element();
  if (!more) return std::unexpected(std::move(more.error()));
  if (!*more) {
    // The array ended: every member from here on must be one that may be
    // left out.
    if (auto r = reader_.end_array(); !r) return std::unexpected(std::move(r.error()));
    closed_ = true;
    // Say `a` and `b` may be left out, `c` is required, and the array holds one element. The loop
    // passes `b` and stops at `c`, giving length 2 with length_names_missing_member and 1 without.
    // An array below min_elements skips the loop and keeps its own length.
    bool short_array = elements_ < spec_.min_elements;
    std::size_t length = elements_;
    for (std::size_t i = member; i < spec_.members.size() && !short_array; ++i) {
      short_array = spec_.members[i].required;
      if (short_array && spec_.length_names_missing_member) length = spec_.skip_elements + i;
    }
    if (short_array) return std::unexpected(reader_.error_here(invalid_length(length, spec_.expected_length())));
    return std::optional<std::size_t>{};
  }
  ++elements_;
  mark(member);
  return std::optional<std::size_t>(member);
}

std::expected<void, JsonError> TextRecordState::end() {
  if (object_) {
    if (auto r = reader_.end_object(); !r) return r;
    // Walks in declaration order, so the first missing member declared is the one named, whatever
    // order the text used.
    for (std::size_t i = 0; i < spec_.members.size(); ++i) {
      if (spec_.members[i].required && !seen(i)) {
        return std::unexpected(reader_.error_here(missing_field(spec_.members[i].name)));
      }
    }
    return {};
  }
  // next_element() has already consumed the bracket, and closing the array twice would fail or eat
  // into the enclosing text.
  if (closed_) return {};
  if (spec_.text_names_length) {
    // Elements to spare are counted to the closing bracket, so that the text
    // path names the array's length as the value path does.
    std::size_t count = elements_;
    for (;;) {
      auto more = reader_.next_element();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
      if (auto r = reader_.skip_value(); !r) return r;
      ++count;
    }
    if (auto r = reader_.end_array(); !r) return r;
    // With three members and [1,2,3,4,5], elements_ stops at 3 while count reaches 5, so the
    // message says "invalid length 5".
    if (count > elements_) return std::unexpected(reader_.error_here(invalid_length(count, spec_.too_long_text())));
    return {};
  }
  return reader_.end_array();
}

}  // namespace detail

}  // namespace lv::json
