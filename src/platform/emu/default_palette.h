// The colour registers the adapter starts with after a mode set, as
// blue * 65536 + green * 256 + red with 6-bit components (0..63).
//
// Entries 0..15 are the 16 standard colours (the 16-colour modes use only
// these); 16..31 a gray ramp; 32..247 nine wheels of 24 hues (three
// intensities, each at three saturations); 248..255 black. Mode 13h starts
// with all 256.
#pragma once

#include <array>
#include <cstdint>

namespace tavir {

const std::array<std::uint32_t, 256>& default_palette();

// A palette entry as 0xRRGGBB for the screen (each 6-bit component widened
// to 8 bits so that 63 gives 255).
constexpr std::uint32_t palette_to_rgb(std::uint32_t bgr6) {
  auto widen = [](std::uint32_t c) { return (c << 2) | (c >> 4); };
  const std::uint32_t r = widen(bgr6 & 63), g = widen((bgr6 >> 8) & 63), b = widen((bgr6 >> 16) & 63);
  return (r << 16) | (g << 8) | b;
}

}  // namespace tavir
