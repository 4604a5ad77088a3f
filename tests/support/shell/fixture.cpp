/*
 * Sets up and tears down a shell test. The fixture makes a private temporary tree and points the
 * per-user variables and PATH into it. It installs a fake xdg-open there that records each address
 * in a file named opened. Every proxy variable is set to a loopback server that answers 502 and
 * records requests, and their old values are saved. It then builds the app with the opener plugin
 * and Desktop state and starts the headless backend. The destructor fails the test for each
 * proxied request, restores the saved proxy variables and removes the tree. run spawns a task,
 * then drives the backend until idle.
 */
#include "fixture.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include "shared/site.hpp"
#include "test_support/file_watch.hpp"
#include "test_support/files.hpp"
#include "weft/plugins/opener.hpp"
#include "windows/close.hpp"
#include "windows/guards.hpp"
#include "windows/page_loads.hpp"

namespace halvorine::testing {

namespace {

std::filesystem::path make_temp_folder() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/shell-rest-XXXXXX";
  // mkdtemp rewrites the XXXXXX in place; on failure the pattern comes back unchanged and the test
  // is already failed.
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary folder";
  return pattern;
}

// Each test gets per-user folders of its own, so nothing here touches the real
// user's files, and a fake browser that only records what it was given.
void point_environment_at(const std::filesystem::path& temp) {
  for (const char* folder : {"home", "data", "config", "cache", "runtime", "local", "bin"}) {
    std::filesystem::create_directories(temp / folder);
  }
  // The per-user runtime folder must be private to its owner (mode 0700).
  chmod((temp / "runtime").c_str(), 0700);
  setenv("HOME", (temp / "home").c_str(), 1);
  setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (temp / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (temp / "cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (temp / "runtime").c_str(), 1);
  setenv("LOCALAPPDATA", (temp / "local").c_str(), 1);
  // Removed so a value from the outer environment can't reach the app.
  unsetenv("HALVORINE_CONNECT_HOME");

  // Static, so it captures PATH once per process: each later test puts its own bin in front of the
  // outer PATH, not of an earlier test's.
  static const std::string original_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The private bin comes first, so this xdg-open is found before any installed one.
  setenv("PATH", ((temp / "bin").string() + ":" + original_path).c_str(), 1);
  // A reader must never see half an address: each launch writes the whole list
  // anew and renames it into place, one launch at a time.
  write_script(temp / "bin" / "xdg-open", "opened='" + (temp / "opened").string() + "'\n" + R"(
exec 9>>"$opened.lock"
flock 9
next=$(mktemp "$opened.XXXXXX") || exit 1
{ cat "$opened" 2>/dev/null; printf '%s\n' "$1"; } > "$next"
mv "$next" "$opened"
)");
}

// Every name libcurl reads a proxy from, and the lists of hosts it would skip it for.
constexpr const char* kProxyVariables[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                           "HTTPS_PROXY", "all_proxy",  "ALL_PROXY"};
// Unset, so no host is exempt from the proxy.
constexpr const char* kNoProxyVariables[] = {"no_proxy", "NO_PROXY"};

Site test_site() {
  return Site{url::Url::parse(kSiteUrl).value(), std::string(kAppScheme)};
}

}  // namespace

// temp_ is declared before proxy_, so the folder exists before the server starts.
ShellTest::ShellTest(bool with_log)
    : temp_(make_temp_folder()),
      proxy_([](const std::string&) { return LoopbackServer::answer(502, "a proxy"); }) {
  point_environment_at(temp_);
  // An unset variable is saved as nullopt, so it is unset again later instead of being set to
  // empty.
  const auto save = [this](const char* name) {
    const char* value = std::getenv(name);
    saved_environment_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  };
  for (const char* name : kProxyVariables) {
    save(name);
    setenv(name, proxy_.origin().c_str(), 1);
  }
  for (const char* name : kNoProxyVariables) {
    save(name);
    unsetenv(name);
  }
  backend_ = std::make_shared<weft::headless::HeadlessBackend>();
  weft::Builder builder(backend_, {"/usr/bin/halvorine"});
  std::optional<std::filesystem::path> log;
  if (with_log) log = log_path();
  builder.plugin(weft::plugins::opener())
      .setup([log](weft::App& app) -> base::Result<void> {
        app.manage<Desktop>(test_site(), log);
        return {};
      })
      .on_window_event(handle_window_event);
  weft::Context context;
  context.product_name = "Halvorine";
  context.version_text = "0.1.0";
  context.identifier = "app.halvorine.desktop";
  context.authority = std::make_shared<weft::Authority>(weft::core_manifests());
  auto built = std::move(builder).build(std::move(context));
  if (!built) {
    ADD_FAILURE() << built.error();
    // A constructor can't hand back a fixture without an app, so the process ends here.
    std::abort();
  }
  app_.emplace(std::move(*built));
  backend_->start(*app_, [](weft::App&, const weft::RunEvent&) {});
}

ShellTest::~ShellTest() {
  for (const std::string& request : proxy_.requests()) {
    ADD_FAILURE() << "went through the proxy: " << request;
  }
  for (const auto& [name, value] : saved_environment_) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  std::error_code ignored;
  // The error_code form keeps the destructor from throwing.
  std::filesystem::remove_all(temp_, ignored);
}

weft::Window ShellTest::open_window(const std::string& label, const std::string& page_url) {
  const url::Url site = desktop().site.url;
  weft::App handle = app();
  // One gate is shared by the navigation and new-window guards of this window.
  const BrowserGate gate(handle, label);
  auto built = app()
                   .window_builder(label, weft::asset_url("index.html"))
                   .on_navigation([handle, site, gate](const url::Url& target) {
                     return allow_navigation(handle, site, std::nullopt, gate, target);
                   })
                   .on_new_window([handle, site, gate](const url::Url& requested) {
                     return handle_new_window(handle, site, gate, requested);
                   })
                   .on_page_load(handle_page_load)
                   .build();
  if (!built) {
    ADD_FAILURE() << built.error();
    std::abort();
  }
  backend().set_url(label, page_url);
  // Counted as an app window's request, so that windows the shell opens later get
  // the labels that follow.
  desktop().windows_opened.fetch_add(1);
  return *built;
}

void ShellTest::run(weft::Task<void> task) {
  auto ended = std::make_shared<bool>(false);
  // The coroutine takes the task and flag as parameters, so both live in its frame; the flag is
  // set only once the inner task has finished.
  weft::spawn(app(), [](weft::Task<void> inner, std::shared_ptr<bool> done) -> weft::Task<void> {
    co_await std::move(inner);
    *done = true;
  }(std::move(task), ended));
  // A task still waiting once nothing is left to run leaves the flag false.
  backend().run_until_idle();
  if (!*ended) ADD_FAILURE() << "the task did not end";
}

std::vector<std::string> ShellTest::log_messages() const {
  std::vector<std::string> messages;
  for (const std::string& line : read_lines(log_path())) {
    const std::string::size_type at = line.find(" [app] ");
    // For "3.2 [app] started" the message is "started": 7 is the length of " [app] ".
    messages.push_back(at == std::string::npos ? line : line.substr(at + 7));
  }
  return messages;
}

std::vector<std::string> ShellTest::opened_in_browser(std::size_t count) const {
  return wait_for_lines(temp_ / "opened", count);
}

std::vector<std::string> ShellTest::opened_in_browser_now() const {
  return read_lines(temp_ / "opened");
}

std::vector<std::string> read_lines(const std::filesystem::path& path) {
  const std::string text = test_support::read_file(path);
  // A line still being written has no line feed yet: it is not there until it has.
  std::vector<std::string> lines;
  // For "a\nb\nc" this gives "a" and "b"; "c" has no line feed yet.
  for (std::size_t from = 0, end; (end = text.find('\n', from)) != std::string::npos;
       from = end + 1) {
    lines.push_back(text.substr(from, end - from));
  }
  return lines;
}

std::vector<std::string> wait_for_lines(const std::filesystem::path& path, std::size_t count) {
  // Other processes write these files: read again as they change, then report
  // what is there.
  (void)test_support::wait_for_file(
      path, [&](const std::string&) { return read_lines(path).size() >= count; });
  // After the patience runs out this gives whatever lines are there, possibly fewer than count.
  return read_lines(path);
}

void write_script(const std::filesystem::path& path, const std::string& body) {
  std::filesystem::create_directories(path.parent_path());
  test_support::write_file(path, "#!/bin/sh\n" + body);
  // Made executable so it runs when found on PATH.
  chmod(path.c_str(), 0755);
}

}  // namespace halvorine::testing
