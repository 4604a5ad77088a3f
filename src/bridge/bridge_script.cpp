#include "bridge/bridge_script.hpp"

#include <array>
#include <utility>

#include "json/json.hpp"
#include "shared/embedded.hpp"
#include "weft/fault.hpp"

namespace halvorine {

std::string bridge_script(std::string_view origin, std::string_view version,
                          std::string_view platform, std::string_view scheme) {
  const std::array<std::pair<std::string_view, std::string_view>, 4> slots = {{
      {"__HALVORINE_ORIGIN__", origin},
      {"__HALVORINE_VERSION__", version},
      {"__HALVORINE_PLATFORM__", platform},
      {"__HALVORINE_SCHEME__", scheme},
  }};
  const std::string_view source = embedded::bridge_template();
  std::string script;
  std::size_t from = 0;
  // The slots appear in this order; filling them in one pass means a value can
  // never be mistaken for a later slot.
  for (const auto& [slot, value] : slots) {
    const std::size_t at = source.find(slot, from);
    if (at == std::string_view::npos) weft::fault("the bridge template lacks " + std::string(slot));
    script.append(source.substr(from, at - from));
    script += json::quote(value);
    from = at + slot.size();
  }
  script.append(source.substr(from));
  return script;
}

}  // namespace halvorine
