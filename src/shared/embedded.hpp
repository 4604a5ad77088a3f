// The files built into the program: the start page, the page bridge's template, the
// configuration and the default window icon. The build generates their definitions
// from config/ and src/bridge/bridge.js (see src/embed.py).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace halvorine::embedded {

/// RGBA pixels, 4 bytes a pixel, row by row.
struct Image {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width;
  std::uint32_t height;
};

/// config/assets/index.html, Brotli-compressed.
std::span<const std::uint8_t> start_page();
/// src/bridge/bridge.js, the page bridge with its four slots unfilled.
std::string_view bridge_template();
/// config/app.json with the update host and public key of the build filled in.
std::string_view app_config();
/// config/app-acl.json, the application's permission manifest.
std::string_view app_acl();
/// config/icons/32x32.png.
Image window_icon();

}  // namespace halvorine::embedded
