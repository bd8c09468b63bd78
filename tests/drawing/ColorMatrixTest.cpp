/*
 * Checks the pixel arithmetic behind the button images and the choice of which look to draw.
 * Pixels are 32-bit values with alpha in the top byte, then red, green and blue. The hover and
 * grey functions map one pixel to another, and TransformPixels applies such a function to a whole
 * buffer.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "drawing/ButtonLook.h"
#include "drawing/ColorMatrix.h"

namespace nuv {
namespace {

struct PixelCase {
    std::uint32_t in;
    std::uint32_t out;
};

TEST(ColorMatrix, HoverBrightensEachChannelRoundsAndClampsKeepingAlpha) {
    // Each colour channel becomes value × 1.05 + 12.75, rounded and held to 255. In the last row
    // red 255 gives 280.5 and is held to FF, green 128 gives 147 or 93, and blue 0 gives 13 or 0D,
    // while alpha stays 00.
    const PixelCase cases[] = {
        {0xFF000000, 0xFF0D0D0D},  // black: 0.05 × 255 = 12.75 rounds to 13
        {0xFFFFFFFF, 0xFFFFFFFF},  // white: 280.5 held to 255
        {0xFFC8C8C8, 0xFFDFDFDF},  // 200 × 1.05 + 12.75 = 222.75 → 223
        {0xFF0F0F0F, 0xFF1D1D1D},  // 15 → 28.5: a half rounds up
        {0xFF0A1E32, 0xFF172C41},  // 10 → 23.25, 30 → 44.25, 50 → 65.25: channels apart
        {0xFFE6E7E8, 0xFFFEFFFF},  // 230 → 254.25, 231 → 255.3 and 232 → 256.35 held to 255
        {0x80F2F3F4, 0x80FFFFFF},  // half transparent: alpha 0x80 kept
        {0x00FF8000, 0x00FF930D},  // fully transparent stays so; 128 → 147.15
    };
    for (const auto& c : cases) EXPECT_EQ(HoverColor(c.in), c.out) << std::hex << c.in;
}

TEST(ColorMatrix, GreyWeighsRedGreenBlueRoundsAndKeepsAlpha) {
    // The three weighted channels are added before rounding, and the one sum is written to red,
    // green and blue alike. Rounding each part first could miss by one.
    const PixelCase cases[] = {
        {0xFFFF0000, 0xFF4D4D4D},  // 0.3 × 255 = 76.5 rounds up to 77
        {0xFF00FF00, 0xFF969696},  // 0.59 × 255 = 150.45 → 150
        {0xFF0000FF, 0xFF1C1C1C},  // 0.11 × 255 = 28.05 → 28
        {0xFFFFFFFF, 0xFFFFFFFF},  // the weights add up to one: white stays white
        {0xFF000000, 0xFF000000},
        {0x7F2A69B0, 0x7F5E5E5E},  // 12.6 + 61.95 + 19.36 = 93.91 → 94; alpha 0x7F kept
        {0x00123456, 0x002E2E2E},  // 5.4 + 30.68 + 9.46 = 45.54 → 46; transparent stays so
    };
    for (const auto& c : cases) EXPECT_EQ(GreyColor(c.in), c.out) << std::hex << c.in;
}

TEST(ColorMatrix, TransformPixelsChangesEveryPixelInPlace) {
    // The clear pixel in the middle must stay zero, and its neighbours show that first and last
    // are both reached.
    std::array<std::uint32_t, 3> pixels = {0xFFFF0000, 0x00000000, 0xFF00FF00};
    TransformPixels(pixels, GreyColor);
    EXPECT_EQ(pixels, (std::array<std::uint32_t, 3>{0xFF4D4D4D, 0x00000000, 0xFF969696}));
}

TEST(ButtonLook, ShowDisabledThenPressedThenHoverThenNormal) {
    // Rows with more than one flag set fix the order: pressed with hovering gives Pressed, and all
    // three together give Disabled.
    struct {
        bool showDisabled, pressed, hovering;
        ButtonLook look;
    } const cases[] = {
        {false, false, false, ButtonLook::Normal},  {false, false, true, ButtonLook::Hover},
        {false, true, false, ButtonLook::Pressed},  {false, true, true, ButtonLook::Pressed},
        {true, false, false, ButtonLook::Disabled}, {true, true, true, ButtonLook::Disabled},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseLook(c.showDisabled, c.pressed, c.hovering), c.look)
            << c.showDisabled << c.pressed << c.hovering;
}

}  // namespace
}  // namespace nuv
