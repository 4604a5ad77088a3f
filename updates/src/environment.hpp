// Reading environment variables as Unicode text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace halvorine::updates {

/// True when `text` is valid UTF-8 (no overlong forms, surrogates or values past
/// U+10FFFF).
bool is_utf8(std::string_view text);

/// The variable's value when it is set and valid UTF-8, else nothing.
std::optional<std::string> unicode_env(const std::string& name);

/// `text` without the characters of Unicode's White_Space property at either end.
/// `text` must be valid UTF-8.
std::string trim_unicode_space(const std::string& text);

/// `text` lower-cased by the full Unicode rules (one character may become several).
/// `text` must be valid UTF-8.
std::string unicode_lower(const std::string& text);

}  // namespace halvorine::updates
