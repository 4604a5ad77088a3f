/*
 * Whole-file helpers for tests: read_file returns a file's bytes unchanged as a string, and
 * write_file replaces a file's contents in binary mode, throwing if the open, the write or the
 * close failed.
 */
#include "test_support/files.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace test_support {

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) throw std::runtime_error("couldn't write " + file.string());
}

}  // namespace test_support
