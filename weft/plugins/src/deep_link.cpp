/*
 * Registers the running program as the per-user handler of configured URL schemes on freedesktop
 * systems, and picks up a link it was started with. initialize reads the lowercased schemes and
 * keeps the identifier and product name that register_scheme later uses. register_scheme writes a
 * desktop entry for this executable under the data home, then makes it the default for
 * x-scheme-handler/<scheme> in the config home's mimeapps.list, skipping any write whose text is
 * unchanged.
 */
#include "weft/plugins/deep_link.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "base/files.hpp"
#include "desktop_entry.hpp"
#include "files.hpp"
#include "handover.hpp"
#include "weft/process.hpp"

namespace weft::plugins {

namespace {

bool is_scheme(std::string_view text) {
  // A scheme is a letter followed by letters, digits, '+', '-' or '.'; the first character passes
  // the loop too, since every letter is alphanumeric. Empty text fails.
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text.front()))) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

base::Result<std::string> running_executable() {
  std::string path(4096, '\0');
  for (;;) {
    // readlink adds no terminating NUL and cuts the path at the buffer's size, so a result that
    // fills the buffer may be truncated: 4096 bytes back means another try with 8192.
    const ssize_t size = readlink("/proc/self/exe", path.data(), path.size());
    if (size < 0) return base::unexpected("/proc/self/exe: " + os_error_text(errno));
    if (static_cast<std::size_t>(size) < path.size()) {
      path.resize(static_cast<std::size_t>(size));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// The configured schemes: a list of texts, or one text.
base::Result<std::vector<std::string>> configured_schemes(const nlohmann::json* settings) {
  // A missing settings object, desktop group or schemes key means no schemes rather than an error.
  if (settings == nullptr || !settings->is_object()) return std::vector<std::string>{};
  auto desktop = settings->find("desktop");
  if (desktop == settings->end() || !desktop->is_object()) return std::vector<std::string>{};
  auto schemes = desktop->find("schemes");
  if (schemes == desktop->end()) return std::vector<std::string>{};
  if (schemes->is_string()) return std::vector<std::string>{lower(schemes->get<std::string>())};
  std::vector<std::string> out;
  if (schemes->is_array()) {
    for (const auto& scheme : *schemes) {
      if (!scheme.is_string()) break;
      out.push_back(lower(scheme.get<std::string>()));
    }
    // A non-text item stops the loop early, so the sizes differ; a number, object or other type
    // goes straight to the error.
    if (out.size() == schemes->size()) return out;
  }
  return base::unexpected(std::string("deep-link: desktop.schemes must be a list of texts"));
}

// Every start registers again; a file that already says the same is left alone,
// which spares the writes and keeps its time stamp for whoever watches it.
base::Result<void> write_when_changed(const std::filesystem::path& path, const std::string& text,
                                      const std::optional<std::string>& current) {
  if (current == text) return {};
  return replace_file(path, text);
}

}  // namespace

base::Result<void> DeepLink::initialize(App& app) {
  auto schemes = configured_schemes(app.context().component("deep-link"));
  if (!schemes) return base::unexpected(schemes.error());
  schemes_ = std::move(*schemes);
  identifier_ = app.context().identifier;
  product_name_ = app.context().product_name;
  const auto& args = app.args();
  // Only a launch with exactly one argument after the program is read as a link; start_urls_ is
  // not assigned when it doesn't parse or its scheme isn't configured.
  if (args.size() == 2) {
    auto link = url::Url::parse(args[1]);
    if (link && std::find(schemes_.begin(), schemes_.end(), link->scheme()) != schemes_.end()) {
      start_urls_ = std::vector<url::Url>{std::move(*link)};
    }
  }
  return {};
}

base::Result<void> DeepLink::register_scheme(std::string_view scheme) const {
  if (!is_scheme(scheme)) return base::unexpected("not a URL scheme: " + std::string(scheme));
  const std::string name = lower(scheme);
  auto program = running_executable();
  if (!program) return base::unexpected(program.error());
  auto entry =
      scheme_handler_entry(product_name_.empty() ? identifier_ : product_name_, *program, name);
  if (!entry) return base::unexpected(entry.error());
  auto data = data_home();
  if (!data) return base::unexpected(data.error());
  auto config = config_home();
  if (!config) return base::unexpected(config.error());

  // Built from the sanitised identifier and the lowercased scheme: identifier "a b" and scheme
  // "MyApp" give "a_b-myapp.desktop".
  const std::string desktop_id = file_name_of(identifier_) + "-" + name + ".desktop";
  const auto entry_path = *data / "applications" / desktop_id;
  // The entry goes first, so the list is changed only after the entry it will name has been
  // written.
  auto written = write_when_changed(entry_path, *entry, base::read_regular_file(entry_path));
  if (!written) return written;
  const auto list_path = *config / "mimeapps.list";
  // Read once, then used both as the base to edit and as the current text that write_when_changed
  // compares against; a missing file edits as empty.
  const std::optional<std::string> list = base::read_regular_file(list_path);
  return write_when_changed(
      list_path,
      with_default_application(list.value_or(""), "x-scheme-handler/" + name, desktop_id), list);
}

base::Result<std::optional<std::vector<url::Url>>> DeepLink::start_urls() const {
  return start_urls_;
}

std::unique_ptr<DeepLink> deep_link() {
  return std::make_unique<DeepLink>();
}

}  // namespace weft::plugins
