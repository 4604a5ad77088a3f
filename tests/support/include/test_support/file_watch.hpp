// Waiting for a file that another process writes: the wait wakes on each change
// in the file's folder (inotify), never on a timer.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

/// The text of `file` once `done` accepts it (a missing file reads as empty),
/// read again each time something in its folder is written, created, moved or
/// removed; nothing when `patience` passes first. The patience only bounds a
/// test that would otherwise hang.
std::optional<std::string> wait_for_file(
    const std::filesystem::path& file, const std::function<bool(const std::string&)>& done,
    std::chrono::milliseconds patience = std::chrono::seconds(30));

/// The text of `file` once it exists.
std::optional<std::string> wait_for_file(
    const std::filesystem::path& file,
    std::chrono::milliseconds patience = std::chrono::seconds(30));

/// The lines of `text` that are whole, that is ended by a line feed: a writer
/// caught halfway through a line shows nothing of it.
std::vector<std::string> whole_lines(const std::string& text);

}  // namespace test_support
