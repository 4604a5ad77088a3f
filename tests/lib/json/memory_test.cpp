// A document read when memory runs out. The allocator of this program fails on
// request, so each case can make allocations fail from a chosen one on.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "json/json.hpp"

namespace {

// Allocations left before they fail; negative: none fails.
long g_allowed = -1;

void* allocate(std::size_t size) {
  if (g_allowed == 0) throw std::bad_alloc();
  if (g_allowed > 0) --g_allowed;
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

// Makes the allocations after the first `allowed` fail while it lives.
class MemoryRunsOut {
 public:
  explicit MemoryRunsOut(long allowed) { g_allowed = allowed; }
  ~MemoryRunsOut() { g_allowed = -1; }
  MemoryRunsOut(const MemoryRunsOut&) = delete;
  MemoryRunsOut& operator=(const MemoryRunsOut&) = delete;
};

// Nested containers, objects with repeated keys and long strings: every kind of
// value the document frees.
std::string manifest_like() {
  std::string text = "[";
  for (int i = 0; i < 20; ++i) {
    if (i > 0) text += ",";
    text += R"({"version":"1.0.)" + std::to_string(i) +
            R"(","url":"https://example.test/a/very/long/address/of/an/installer/file.zip",)"
            R"("notes":[{"a":[1,2,{"b":null}]},"x"],"notes":{"c":true}})";
  }
  return text + "]";
}

TEST(DocumentMemory, ParsingThatRunsOutOfMemoryAtAnyPointThrowsAndFreesWhatItBuilt) {
  const std::string text = manifest_like();
  long needed = 0;
  {
    // How many allocations a whole parse makes: every fail point below it is tried.
    MemoryRunsOut counting(1L << 40);
    ASSERT_TRUE(json::Document::parse(text));
    needed = (1L << 40) - g_allowed;
  }
  ASSERT_GT(needed, 100);
  for (long allowed = 0; allowed < needed; ++allowed) {
    bool ran_out = false;
    try {
      const MemoryRunsOut out(allowed);
      (void)json::Document::parse(text);
    } catch (const std::bad_alloc&) {
      ran_out = true;
    }
    EXPECT_TRUE(ran_out) << "after " << allowed << " of " << needed << " allocations";
  }
}

TEST(DocumentMemory, ADocumentIsFreedWhenNoAllocationCanSucceed) {
  auto parsed = json::Document::parse(manifest_like());
  ASSERT_TRUE(parsed);
  auto document = std::make_unique<json::Document>(std::move(*parsed));
  const MemoryRunsOut out(0);
  document.reset();
}

}  // namespace

void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete[](void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
  std::free(memory);
}
