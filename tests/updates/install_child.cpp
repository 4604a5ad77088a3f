// Runs install_update in a process of its own, so that a test can see the installer
// start and this process end.
//
// install_child INSTALLER_FILE VERSION MODE RELAUNCH HOOK_MARKER [PROCESS_ARG...]
// MODE is passive, quiet or basicUi; RELAUNCH is 0 or 1. The before-exit hook and its
// undo each add a line to HOOK_MARKER. A failed install prints its text and exits
// with code 3. With HOLD_STDIN=1 in its environment, a thread holds standard input's
// lock, as one blocked reading it does, from before the install on; should the install
// wait for that lock, SIGALRM ends the process after 30 seconds instead of never.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "test_support/files.hpp"
#include "updates/install.hpp"

int main(int argc, char** argv) {
  using halvorine::updates::InstallMode;
  if (argc < 6) return 2;
  const std::string file = test_support::read_file(argv[1]);
  const std::vector<std::uint8_t> bytes(file.begin(), file.end());
  halvorine::updates::Update update;
  update.product_name = "Halvorine";
  update.version = argv[2];
  const std::string mode = argv[3];
  update.install_mode = mode == "quiet"     ? InstallMode::Quiet
                        : mode == "basicUi" ? InstallMode::BasicUi
                                            : InstallMode::Passive;
  update.relaunch = std::string(argv[4]) == "1";
  const std::string marker = argv[5];
  update.before_exit = [marker] { std::ofstream(marker, std::ios::app) << "before exit\n"; };
  update.undo_before_exit = [marker] { std::ofstream(marker, std::ios::app) << "undone\n"; };
  update.process_args.assign(argv + 6, argv + argc);
  if (const char* hold = std::getenv("HOLD_STDIN"); hold != nullptr && std::string(hold) == "1") {
    static std::promise<void> held;
    std::thread([] {
      flockfile(stdin);
      held.set_value();
      for (;;) pause();
    }).detach();
    held.get_future().wait();
    alarm(30);
  }
  const auto installed = halvorine::updates::install_update(update, bytes);
  std::printf("%s\n", installed ? "returned" : installed.error().c_str());
  return 3;
}
