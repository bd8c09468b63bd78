#include "drawing/ColorMatrix.h"

#include <algorithm>

namespace nuv {
namespace {

constexpr std::uint32_t Channel(std::uint32_t argb, int shift) {
    return (argb >> shift) & 0xFFu;
}

constexpr std::uint32_t Pack(std::uint32_t alpha, std::uint32_t red, std::uint32_t green,
                             std::uint32_t blue) {
    return alpha << 24 | red << 16 | green << 8 | blue;
}

// c × 1.05 + 0.05 × 255 in hundredths, rounded half up, held to 255. Whole-number arithmetic
// keeps the halves exact (12.75 + 1.05 × c never rounds the wrong way through a float).
constexpr std::uint32_t Brighten(std::uint32_t c) {
    return std::min<std::uint32_t>(255, (105 * c + 1275 + 50) / 100);
}

}  // namespace

std::uint32_t HoverColor(std::uint32_t argb) {
    return Pack(Channel(argb, 24), Brighten(Channel(argb, 16)), Brighten(Channel(argb, 8)),
                Brighten(Channel(argb, 0)));
}

std::uint32_t GreyColor(std::uint32_t argb) {
    // The weights add up to 1, so the result never exceeds 255.
    const std::uint32_t grey =
        (30 * Channel(argb, 16) + 59 * Channel(argb, 8) + 11 * Channel(argb, 0) + 50) / 100;
    return Pack(Channel(argb, 24), grey, grey, grey);
}

void TransformPixels(std::span<std::uint32_t> pixels, std::uint32_t (*transform)(std::uint32_t)) {
    for (std::uint32_t& pixel : pixels) pixel = transform(pixel);
}

}  // namespace nuv
