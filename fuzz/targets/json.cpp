// JSON documents from outside and the record readers over whatever they hold.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/json.hpp"

namespace {

void read_value(const json::Document& document, const json::Value& value) {
  (void)json::describe(value);
  (void)json::read_u32(value);
  (void)json::read_string(value);
  (void)json::read_record(value, "Record", {{"a"}, {"b", false}}, &document);
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      (void)document.repeated(value, key);
      (void)json::read_u32(member);
      (void)json::read_string(member);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)json::quote(input);
  auto document = json::Document::parse(input);
  if (!document) return 0;
  const json::Value& root = document->root();
  read_value(*document, root);
  // Whatever the reader accepts can be copied and written out again.
  const json::Value copy = root;
  (void)copy.dump();
  if (root.is_array() || root.is_object()) {
    for (const auto& element : root) read_value(*document, element);
  }
  return 0;
}
