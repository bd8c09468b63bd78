#pragma once

#include <cstdint>
#include <span>

namespace nuv {

// Colour transforms of the image buttons' looks, on straight (not premultiplied) 32-bit ARGB
// pixels, 0xAARRGGBB. Each channel is rounded to the nearest whole value and held to 0..255;
// alpha passes through, so a picture's rounded corners stay as transparent as they were.

// The hover look of a picture without a hover image of its own: red, green and blue each
// × 1.05 + 0.05 (of full scale), which brightens every colour a little, black included.
std::uint32_t HoverColor(std::uint32_t argb);

// The disabled look: red, green and blue all become 0.3 R + 0.59 G + 0.11 B, the brightness
// the eye sees in the colour.
std::uint32_t GreyColor(std::uint32_t argb);

// Applies one of the transforms above to every pixel.
void TransformPixels(std::span<std::uint32_t> pixels, std::uint32_t (*transform)(std::uint32_t));

}  // namespace nuv
