// "halvorine" links as a second launch or the browser hands them over: any text
// as the launch's argument. A path that an "open" link yields stays on the Site
// when it is joined to it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "links/links.hpp"
#include "url/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const url::Url site = *url::Url::parse("https://halvorine.example");
  const std::string input(reinterpret_cast<const char*>(data), size);
  (void)halvorine::is_app_path(input);
  (void)halvorine::check_link_state(input);
  const auto link = halvorine::link_from_args({"/usr/bin/halvorine", input}, "halvorine");
  if (!link) return 0;
  (void)halvorine::query_value(*link, "code");
  const auto parsed = halvorine::parse_link(*link, "halvorine");
  if (!parsed) return 0;
  if (const auto* open = std::get_if<halvorine::OpenLink>(&*parsed)) {
    auto page = site.join(open->path);
    if (!page || !url::same_origin(*page, site)) std::abort();
    if (!halvorine::is_app_path(page->path())) std::abort();
  }
  return 0;
}
