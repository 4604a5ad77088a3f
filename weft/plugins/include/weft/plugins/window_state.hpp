// Saved window geometry: the kinds of state chosen are saved per window label in
// ".window-state.json" in the app's config folder and restored when a window of
// that label is built.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "weft/app.hpp"

namespace weft::plugins {

enum StateFlags : std::uint32_t {
  kSize = 1,
  kPosition = 2,
  kMaximized = 4,
  kVisible = 8,
  kDecorations = 16,
  kFullscreen = 32,
};

std::unique_ptr<Plugin> window_state(std::uint32_t flags,
                                     std::string file_name = ".window-state.json");

}  // namespace weft::plugins
