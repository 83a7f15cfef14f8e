/*
 * Checks shared helpers from zarktypes.h: how a byte request maps to a buffer-table index, which
 * compression modes survive normalisation, and how system and classed return codes are built.
 */
#include <gtest/gtest.h>

#include "zarktypes.h"

TEST(Buftab, RoundsUpToTheNextSize)
{
    struct Case { uint32_t request; int32_t index; };
    const Case cases[] = {
        {0, 0}, {1, 0}, {2048, 0}, {2049, 1}, {16384, 7}, {16385, 8},
        {65536, 10}, {2621440, 31}, {2621441, 31}, {0xFFFFFFFFu, 31},
    };
    // Requests up to 2048 share index 0, and anything above 2621440, up to 0xFFFFFFFF, stays at
    // the last index, 31.
    for (const auto &c : cases) EXPECT_EQ(zk_buftab_index(c.request), c.index) << c.request;
}

TEST(SharedTypes, CompressionModeKeepsOnlyAcceptedValues)
{
    for (int32_t v : {0, 1, 2, 3, 0x0B, 0x13, 0x1B, 0x23, 0x2B})
        EXPECT_EQ(zk_mode_normalise(v), v);
    for (int32_t v : {4, 8, 9, 0x10, 0x2C, 0x33, 0xFF})
        EXPECT_EQ(zk_mode_normalise(v), 0) << v;
    EXPECT_EQ(zk_mode_normalise(0x100 + 0x13), 0x13); // only the low byte counts
    EXPECT_EQ(zk_mode_method(0x2B), ZK_METHOD_ADC);
    EXPECT_EQ(zk_mode_security(0x2B), ZK_SECURITY_AES);
}

TEST(SharedTypes, SystemErrorsAndClasses)
{
    EXPECT_EQ(zk_rc_system(2), 0x0F000002);
    EXPECT_TRUE(zk_rc_is_system(zk_rc_system(13)));
    EXPECT_FALSE(zk_rc_is_system(60));
    // 60 is 0x3C, so the class adds 0xF0 in the top byte.
    EXPECT_EQ(static_cast<uint32_t>(zk_rc_with_class(60, ZK_CLASS_ZARKFILE)), 0xF000003Cu);
    EXPECT_EQ(zk_delimiter2(0x0D, 0x0A), 0x02000D0Au);
}
