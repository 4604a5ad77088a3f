// `cmake --install` of the build folder these tests belong to.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_support/process.hpp"

namespace halvorine::install_test {

/// Installs the build into `prefix`, staged under `destdir` when it isn't empty,
/// with a umask that lets the group write; `component` empty installs what a
/// plain `cmake --install` does. The exit code of cmake.
inline int install(const std::filesystem::path& prefix, const std::filesystem::path& destdir = {},
                   const std::string& component = {}) {
  std::vector<std::string> command{
      "sh",
      "-c",
      "umask 002 && DESTDIR=\"$1\" && export DESTDIR && shift && exec \"$@\"",
      "sh",
      destdir.string(),
      HALVORINE_CMAKE,
      "--install",
      HALVORINE_BUILD_DIR,
      "--prefix",
      prefix.string()};
  if (!component.empty()) {
    command.push_back("--component");
    command.push_back(component);
  }
  return test_support::run(command);
}

/// The files the build's last install (of `component`, if given) listed in its
/// install manifest, in its order.
inline std::vector<std::string> manifest(const std::string& component = {}) {
  const std::string name =
      component.empty() ? "install_manifest.txt" : "install_manifest_" + component + ".txt";
  std::ifstream in(std::filesystem::path(HALVORINE_BUILD_DIR) / name);
  std::vector<std::string> files;
  for (std::string line; std::getline(in, line);) files.push_back(line);
  return files;
}

}  // namespace halvorine::install_test
