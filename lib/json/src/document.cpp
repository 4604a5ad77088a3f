#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>
#include <optional>
#include <utility>

#include "base/json_depth.hpp"
#include "json/json.hpp"

namespace json {
namespace {

// Where the array or object that opens level kMaxDepth + 1 stands, in the parser's
// terms: lines counted from 1 at each line feed, columns from 1 in bytes. The text
// before it has been parsed, so strings and escapes are told apart correctly.
std::string too_deep(std::string_view text) {
  const std::optional<std::size_t> at = base::json_nesting_beyond(text, kMaxDepth);
  if (at) {
    const std::string_view before = text.substr(0, *at);
    const std::size_t line_start = before.rfind('\n') + 1;  // 0 when there is none
    const auto line = static_cast<std::size_t>(std::ranges::count(before, '\n')) + 1;
    return "parse error at line " + std::to_string(line) + ", column " +
           std::to_string(*at - line_start + 1) +
           ": syntax error while parsing value - nesting deeper than " + std::to_string(kMaxDepth) +
           " levels";
  }
  return "nesting deeper than " + std::to_string(kMaxDepth) + " levels";
}

// Frees what `value` holds, deepest first, without allocating: the library's own
// teardown of a container first allocates room for its children, which fails just
// when memory has run out, and a destructor that throws ends the process. The depth
// is bounded by kMaxDepth.
void free_in_place(Value& value) noexcept {
  if (value.is_array()) {
    auto& items = value.get_ref<Value::array_t&>();
    while (!items.empty()) {
      free_in_place(items.back());
      items.pop_back();
    }
  } else if (value.is_object()) {
    auto& members = value.get_ref<Value::object_t&>();
    while (!members.empty()) {
      const auto last = std::prev(members.end());
      free_in_place(last->second);
      members.erase(last);
    }
  }
}

}  // namespace

// Builds the document from the parser's events. Containers are filled in place: a
// container on the stack is always the last element of its parent, so no later insert
// moves it before it is closed.
class Builder {
 public:
  explicit Builder(Document& doc) : doc_(doc) {}

  const std::string& error() const { return error_; }
  bool too_deep() const { return too_deep_; }

  bool null() { return put(Value(nullptr)); }
  bool boolean(bool value) { return put(Value(value)); }
  bool number_integer(Value::number_integer_t value) {
    // The parser gives integers with a sign this way; only "-0" can be zero here.
    return put(value == 0 ? Value(-0.0) : Value(value));
  }
  bool number_unsigned(Value::number_unsigned_t value) { return put(Value(value)); }
  bool number_float(Value::number_float_t value, const std::string& text) {
    if (!std::isfinite(value)) return fail("number out of range: " + text);
    return put(Value(value));
  }
  bool string(std::string& value) { return put(Value(std::move(value))); }
  bool binary(Value::binary_t&) { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) {
    if (stack_.size() == kMaxDepth) return deeper();
    stack_.push_back(put_slot(Value::object()));
    keys_.emplace_back();
    return true;
  }
  bool key(std::string& key) {
    if (!keys_.back().insert(key).second) {
      Value& object = *stack_.back();
      doc_.repeats_[&object.get_ref<const Value::object_t&>()].insert(key);
      doc_.shadowed_.push_back(std::move(object[key]));
    }
    key_ = std::move(key);
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    keys_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    if (stack_.size() == kMaxDepth) return deeper();
    stack_.push_back(put_slot(Value::array()));
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const std::exception& error) {
    // Drop the library's "[json.exception.parse_error.101] " tag.
    std::string_view text = error.what();
    if (const auto end = text.find("] "); !text.empty() && text[0] == '[' && end != text.npos) {
      text.remove_prefix(end + 2);
    }
    return fail(std::string(text));
  }

 private:
  bool put(Value value) {
    put_slot(std::move(value));
    return true;
  }
  Value* put_slot(Value value) {
    if (stack_.empty()) {
      doc_.root_ = std::move(value);
      return &doc_.root_;
    }
    Value& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    Value& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }
  bool deeper() {
    too_deep_ = true;
    return false;
  }
  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  Document& doc_;
  std::vector<Value*> stack_;
  std::vector<std::set<std::string, std::less<>>> keys_;
  std::string key_;
  std::string error_;
  bool too_deep_ = false;
};

base::Result<Document> Document::parse(std::string_view text) {
  // The parser would skip a byte-order mark; a record text must not have one.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return base::unexpected(std::string("byte-order mark before the JSON value"));
  }
  // The parser takes a NUL byte for the end of the input and would ignore what follows.
  // JSON allows NUL nowhere outside a string, and inside one only escaped.
  if (const auto nul = text.find('\0'); nul != text.npos) {
    return base::unexpected("NUL byte at offset " + std::to_string(nul));
  }
  Document doc;
  Builder builder(doc);
  if (!Value::sax_parse(text.begin(), text.end(), &builder, Value::input_format_t::json,
                        /*strict=*/true, /*ignore_comments=*/false)) {
    return base::unexpected(builder.too_deep() ? too_deep(text) : builder.error());
  }
  return doc;
}

Document::~Document() {
  free_in_place(root_);
  for (Value& value : shadowed_) free_in_place(value);
}

Value Document::take_root() && {
  repeats_.clear();
  shadowed_.clear();
  return std::move(root_);
}

bool Document::repeated(const Value& object, std::string_view key) const {
  if (!object.is_object()) return false;
  const auto found = repeats_.find(&object.get_ref<const Value::object_t&>());
  return found != repeats_.end() && found->second.contains(key);
}

}  // namespace json
