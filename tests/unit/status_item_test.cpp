#include "shell/status_item.h"

#include <gtest/gtest.h>

namespace {

TEST(StatusItem, IconPixelsBecomeArgbInNetworkOrder) {
    // Two pixels a row, two rows, with padding at the end of each row.
    const uint8_t rgba[] = {
        0x10, 0x20, 0x30, 0x40, 0x11, 0x21, 0x31, 0x41, 0xEE, 0xEE,
        0x12, 0x22, 0x32, 0x42, 0x13, 0x23, 0x33, 0x43, 0xEE, 0xEE,
    };
    IconPixmap pixmap = iconPixmapFromRgba(rgba, 2, 2, 10, true);
    EXPECT_EQ(pixmap.width, 2);
    EXPECT_EQ(pixmap.height, 2);
    std::vector<uint8_t> expected = {
        0x40, 0x10, 0x20, 0x30, 0x41, 0x11, 0x21, 0x31,
        0x42, 0x12, 0x22, 0x32, 0x43, 0x13, 0x23, 0x33,
    };
    EXPECT_EQ(pixmap.argb, expected);
}

TEST(StatusItem, IconWithoutAlphaIsOpaque) {
    const uint8_t rgb[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x00, 0x00};
    IconPixmap pixmap = iconPixmapFromRgba(rgb, 2, 1, 8, false);
    std::vector<uint8_t> expected = {0xFF, 0x01, 0x02, 0x03, 0xFF, 0x04, 0x05, 0x06};
    EXPECT_EQ(pixmap.argb, expected);
}

TEST(StatusItem, NoPixelsGiveAnEmptyIcon) {
    const uint8_t one[] = {1, 2, 3, 4};
    EXPECT_TRUE(iconPixmapFromRgba(nullptr, 1, 1, 4, true).argb.empty());
    EXPECT_TRUE(iconPixmapFromRgba(one, 0, 1, 4, true).argb.empty());
    EXPECT_EQ(iconPixmapFromRgba(one, 1, 0, 4, true).width, 0);
}

} // namespace
