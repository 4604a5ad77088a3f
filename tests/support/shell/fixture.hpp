// A running app on the headless backend with the shell's state, a private set of
// per-user folders, a fake browser and an app log to read.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/desktop.hpp"
#include "loopback_server.hpp"
#include "weft/app.hpp"
#include "weft/headless/headless.hpp"
#include "weft/task.hpp"

namespace halvorine::testing {

inline constexpr const char* kSiteUrl = "https://site.test/";

/// Every shell test runs with the proxy variables pointing at a server that only
/// records what reaches it: nothing the shell asks on this computer may pass
/// through a proxy, and the test fails when something does.
class ShellTest : public ::testing::Test {
 protected:
  /// `with_log`: whether Desktop gets a log path.
  explicit ShellTest(bool with_log = true);
  ~ShellTest() override;

  weft::App& app() { return *app_; }
  weft::headless::HeadlessBackend& backend() { return *backend_; }
  Desktop& desktop() { return app_->state<Desktop>(); }
  const std::filesystem::path& temp() const { return temp_; }
  /// The proxy the environment names.
  const LoopbackServer& proxy() const { return proxy_; }

  /// Opens a window as an app window is opened (guards, page-load hook) and puts
  /// its page at `page_url`. It uses up one number of the window counter.
  weft::Window open_window(const std::string& label, const std::string& page_url);

  /// The messages of the app log, in order, without time and target.
  std::vector<std::string> log_messages() const;
  std::filesystem::path log_path() const { return temp_ / "logs" / "app.log"; }

  /// What the fake browser was given so far, waiting until at least `count`
  /// addresses have arrived (the browser is started without being waited for).
  std::vector<std::string> opened_in_browser(std::size_t count) const;
  /// What the fake browser was given so far, without waiting.
  std::vector<std::string> opened_in_browser_now() const;

  /// Runs `task` on the app's runtime until it ends and gives its result.
  template <class T>
  T run(weft::Task<T> task);
  void run(weft::Task<void> task);

 private:
  std::filesystem::path temp_;
  LoopbackServer proxy_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_environment_;
  std::shared_ptr<weft::headless::HeadlessBackend> backend_;
  std::optional<weft::App> app_;
};

/// Waits until `path` holds at least `count` lines, for things that other
/// processes write.
std::vector<std::string> wait_for_lines(const std::filesystem::path& path, std::size_t count);
/// The lines of `path` that are whole: a last one without its line feed is still
/// being written and is left out.
std::vector<std::string> read_lines(const std::filesystem::path& path);
/// Writes an executable shell script.
void write_script(const std::filesystem::path& path, const std::string& body);

template <class T>
T ShellTest::run(weft::Task<T> task) {
  auto result = std::make_shared<std::optional<T>>();
  weft::spawn(app(),
              [](weft::Task<T> inner, std::shared_ptr<std::optional<T>> out) -> weft::Task<void> {
                out->emplace(co_await std::move(inner));
              }(std::move(task), result));
  backend().run_until_idle();
  if (!result->has_value()) ADD_FAILURE() << "the task did not end";
  return std::move(result->value());
}

}  // namespace halvorine::testing
