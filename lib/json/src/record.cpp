/*
 * Reads records and numbers or strings out of parsed JSON values by the rules declared in
 * json.hpp, and builds their failure texts in one style. read_record returns pointers into the
 * given value, so that value must outlive the Fields. The reading functions build their failures
 * with invalid_type, missing_field and duplicate_field.
 */
#include <limits>

#include "json/json.hpp"

namespace json {

base::Result<Fields> read_record(const Value& value, std::string_view name,
                                 std::initializer_list<Field> fields, const Document* source) {
  Fields found;
  found.reserve(fields.size());
  // Fields are looked up in the order given, so the first missing required field or repeated key
  // decides the error.
  if (value.is_object()) {
    for (const Field& field : fields) {
      const auto it = value.find(field.name);
      if (it == value.end()) {
        if (field.required) return base::unexpected(missing_field(field.name));
        found.push_back(nullptr);
        continue;
      }
      // Repeated keys can only be detected when the caller passes the Document the value came
      // from.
      if (source && source->repeated(value, field.name)) {
        return base::unexpected(duplicate_field(field.name));
      }
      found.push_back(&*it);
    }
    return found;
  }
  // The array form has no optional fields: every slot is filled and none is null.
  if (value.is_array()) {
    if (value.size() != fields.size()) {
      return base::unexpected("invalid length " + std::to_string(value.size()) +
                              ", expected struct " + std::string(name) + " with " +
                              std::to_string(fields.size()) + " elements");
    }
    for (const Value& element : value) found.push_back(&element);
    return found;
  }
  return base::unexpected(invalid_type(value, "struct " + std::string(name)));
}

base::Result<std::uint32_t> read_u32(const Value& value) {
  // Unsigned integers above the u32 maximum fall through to the next check, because they also
  // count as integers there.
  if (value.is_number_unsigned()) {
    const auto n = value.get<Value::number_unsigned_t>();
    if (n <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(n);
  }
  // Example: 5000000000 and -3 both fail with "invalid value: integer …, expected u32", while 1.0
  // or -0 fail with invalid_type.
  if (value.is_number_integer()) {
    return base::unexpected("invalid value: " + describe(value) + ", expected u32");
  }
  return base::unexpected(invalid_type(value, "u32"));
}

base::Result<std::string> read_string(const Value& value) {
  if (value.is_string()) return value.get<std::string>();
  return base::unexpected(invalid_type(value, "a string"));
}

std::string invalid_type(const Value& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view name) {
  return "missing field `" + std::string(name) + "`";
}

std::string duplicate_field(std::string_view name) {
  return "duplicate field `" + std::string(name) + "`";
}

}  // namespace json
