// Strict reading of JSON records and the texts of their failures.
//
// Records that other programs write (the companion's files and answers, release
// manifests) are read by one set of rules: the whole text is exactly one JSON value; a
// record comes from an object, whose other keys are skipped, or from an array holding its
// fields in order; numbers and strings are taken only when their JSON type fits. The
// failure texts follow one style, "invalid type: string \"x\", expected u32".
//
// The records themselves are defined where they are used; this module gives the pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/expected.hpp"

namespace json {

using Value = nlohmann::json;

/// How deeply arrays and objects may nest in a document read from outside. The records
/// here are a few levels deep; deeper values would cost a stack frame per level wherever
/// a value is copied, compared or written out.
inline constexpr std::size_t kMaxDepth = 128;

/// One JSON text, parsed. Unlike a bare Value, it remembers the keys that an object held
/// more than once (the Value keeps the last one's value), so that a record can refuse a
/// field given twice while skipping other repeated keys.
///
/// A number written "-0" is kept as the floating-point value -0.0, so that no integer
/// reading takes it for 0.
///
/// Move-only: the memory of repeated keys refers to this document's own objects.
class Document {
 public:
  /// Parses `text` as exactly one JSON value (RFC 8259). Only JSON white space (space,
  /// tab, line feed, carriage return) may stand before and after it. Invalid: the empty
  /// text, a UTF-8 byte-order mark, anything after the value, invalid UTF-8, a lone
  /// surrogate escape, a number too large for a double, arrays and objects nested more
  /// than kMaxDepth deep. The error text describes the fault and where it is.
  static base::Result<Document> parse(std::string_view text);

  Document(Document&&) noexcept = default;
  Document& operator=(Document&&) noexcept = default;
  /// Frees the values without allocating, so that a document given up because memory
  /// ran out (a parse that threw std::bad_alloc) can go without ending the process.
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  const Value& root() const noexcept { return root_; }

  /// Moves the root value out, for keeping it past the document; the document is then
  /// spent and remembers no repeated keys.
  Value take_root() &&;

  /// True when `key` occurred more than once in `object`, an object of this document.
  bool repeated(const Value& object, std::string_view key) const;

 private:
  Document() = default;
  friend class Builder;

  Value root_;
  std::map<const Value::object_t*, std::set<std::string, std::less<>>> repeats_;
  // Values that a later occurrence of their key replaced, kept so that no object address
  // in repeats_ is freed and reused while the document lives.
  std::vector<Value> shadowed_;
};

/// One field of a record, by its key in object form.
struct Field {
  std::string_view name;
  bool required = true;
};

/// The values of a record's fields in the order the fields were given; a null pointer for
/// an optional field that the object form leaves out. The pointers point into the value
/// that was read.
using Fields = std::vector<const Value*>;

/// Reads the record called `name` (used in error texts) with `fields` from `value`:
/// - object form: each field by its key, exactly and case-sensitively, in any order;
///   other keys are skipped whatever their value. A required field that is missing fails
///   with "missing field `{}`"; when `source` is the document that `value` belongs to, a
///   field whose key occurred twice fails with "duplicate field `{}`".
/// - array form: the fields' values in order, exactly as many elements as fields; other
///   lengths fail with "invalid length {}, expected struct {} with {} elements".
/// - anything else fails with invalid_type(value, "struct " + name).
base::Result<Fields> read_record(const Value& value, std::string_view name,
                                 std::initializer_list<Field> fields,
                                 const Document* source = nullptr);

/// A JSON integer without sign, fraction or exponent, from 0 to 4294967295. Larger and
/// negative integers fail with "invalid value: integer `{}`, expected u32"; any other type
/// (also 1.0 and -0) with invalid_type(value, "u32").
base::Result<std::uint32_t> read_u32(const Value& value);

/// A JSON string, its escapes decoded; any other type fails with
/// invalid_type(value, "a string").
base::Result<std::string> read_string(const Value& value);

/// What a value is, as failure texts name it: null, boolean `true`, integer `5`,
/// floating point `1.5`, string "x" (quoted with backslash escapes), sequence, map.
std::string describe(const Value& value);

/// "invalid type: {}, expected {}" with describe(value) and `expected`, for example
/// "invalid type: integer `5`, expected a string".
std::string invalid_type(const Value& value, std::string_view expected);

/// "missing field `{}`".
std::string missing_field(std::string_view name);

/// "duplicate field `{}`".
std::string duplicate_field(std::string_view name);

/// `text` as a JSON string literal, quotes included: '"' and '\' escaped, control
/// characters as \b \f \n \r \t or \u00XX, everything else as it is. Bytes that aren't
/// UTF-8 become U+FFFD. Safe to splice into a script as a string expression.
std::string quote(std::string_view text);

}  // namespace json
