// The configuration thread, seen from the two thread calls it makes: this
// program defines pthread_create and pthread_setname_np itself, passes each call
// on to the C library, and notes (or, when a test asks, fails or faults) the
// configuration thread's.
#include <dlfcn.h>
#include <pthread.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>

#include "main/context.hpp"
#include "main/main.hpp"
#include "weft/fault.hpp"

namespace {

// The stack size that the configuration thread must get; when a test asks, pthread_create refuses
// only threads whose attributes request exactly this much.
constexpr std::size_t kEightMiB = 8 * 1024 * 1024;

// What the naming call notes about the configuration thread: its name, its stack size, and whether
// it runs apart from the test thread.
struct Seen {
  std::string name;
  std::size_t stack = 0;
  bool own_thread = false;
};

// Written by the configuration thread before the thread that started it joins it.
std::optional<Seen> seen;
// Set by a test before create_context, so that the naming call can tell the configuration thread
// from the test's own.
pthread_t test_thread;
bool fail_the_start = false;
bool fault_on_the_thread = false;

// The configuration thread is recognised only by the name it gives itself, compared exactly,
// trailing space included.
bool is_the_context_thread(const char* name) {
  return std::string(name) == "generated weft ";
}

}  // namespace

extern "C" int pthread_setname_np(pthread_t thread, const char* name) noexcept {
  using Real = int (*)(pthread_t, const char*);
  // RTLD_NEXT finds the C library's function behind this definition; it is looked up once, on the
  // first call.
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pthread_setname_np"));
  if (is_the_context_thread(name)) {
    Seen now;
    now.name = name;
    pthread_attr_t attributes;
    // When the attributes can't be read, stack stays 0 and the stack check fails.
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
      pthread_attr_getstacksize(&attributes, &now.stack);
      pthread_attr_destroy(&attributes);
    }
    // pthread_equal returns zero for different threads, so own_thread is true only off the test
    // thread.
    now.own_thread = pthread_equal(pthread_self(), test_thread) == 0;
    seen = now;
    // The fault comes after the notes are taken and is raised on the configuration thread itself.
    if (fault_on_the_thread) weft::fault("the configuration is broken");
  }
  // Every call, including the configuration thread's, still sets the name through the C library.
  return real(thread, name);
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) noexcept {
  using Real = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pthread_create"));
  std::size_t stack = 0;
  // Refuses with EAGAIN only when a test asked for it and the attributes request exactly 8 MiB, so
  // other threads still start.
  if (fail_the_start && attributes != nullptr &&
      pthread_attr_getstacksize(attributes, &stack) == 0 && stack == kEightMiB) {
    return EAGAIN;
  }
  return real(thread, attributes, start, argument);
}

namespace halvorine {
namespace {

TEST(ConfigurationThread, IsNamedAndHasAnEightMiBStack) {
  test_thread = pthread_self();
  seen.reset();
  const weft::Context context = create_context(embedded_assets());
  EXPECT_EQ(context.version_text, "0.1.0");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->name, "generated weft ");
  EXPECT_EQ(seen->stack, kEightMiB);
  EXPECT_TRUE(seen->own_thread);
}

TEST(ConfigurationThreadDeathTest, AFaultOnItEndsTheProcessWith101) {
  // The threadsafe style re-runs the test binary for the death test instead of only forking.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        fault_on_the_thread = true;
        create_context(embedded_assets());
      },
      ::testing::ExitedWithCode(101),
      "the configuration is broken(.|\n)*the generated Weft `Context` panicked during creation\n");
}

TEST(ConfigurationThreadDeathTest, OneThatCantStartEndsTheProcessWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        fail_the_start = true;
        create_context(embedded_assets());
      },
      ::testing::ExitedWithCode(101),
      "unable to create thread with 8MiB stack: Resource temporarily unavailable \\(os error "
      "11\\)");
}

}  // namespace
}  // namespace halvorine
