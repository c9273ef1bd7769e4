// The stored template layout: field offsets and sizes.
#include <gtest/gtest.h>

#include <cstddef>

#include "irisTemplate.h"

// These offsets pin the stored byte layout. The body length bytes 0x0E and 0x5A give 3674, which
// is 3690 minus the 16 bytes before mask_bits. Each mask and code bit must map to exactly one grid
// point.
TEST(IrisTemplate, FieldOffsets) {
    EXPECT_EQ(sizeof(T_IrisTemplate), 3690u);
    EXPECT_EQ(offsetof(T_IrisTemplate, kind), 0u);
    EXPECT_EQ(offsetof(T_IrisTemplate, status), 4u);
    EXPECT_EQ(offsetof(T_IrisTemplate, body_len), 14u);
    EXPECT_EQ(offsetof(T_IrisTemplate, mask_bits), 16u);
    EXPECT_EQ(offsetof(T_IrisTemplate, code_bits), 400u);
    EXPECT_EQ(offsetof(T_IrisTemplate, tail_copy), 3640u);
    EXPECT_EQ(FEATURE_HEADER_LEN + FEATURE_PAYLOAD_LEN + FEATURE_TAIL_LEN, FEATURE_LEN);
    EXPECT_EQ(FEATURE_MASK_LEN + FEATURE_CODE_LEN, FEATURE_PAYLOAD_LEN);
    EXPECT_EQ(FEATURE_BODY_LEN, FEATURE_LEN - FEATURE_HEADER_LEN);
    EXPECT_EQ(FEATURE_BODY_LEN >> 8, 0x0E);
    EXPECT_EQ(FEATURE_BODY_LEN & 0xFF, 0x5A);
    EXPECT_EQ(APP_POINT_ROWS * APP_POINT_COLS, FEATURE_MASK_LEN * 8);
    EXPECT_EQ(CODE_GRID_ROWS * CODE_GRID_COLS, FEATURE_CODE_LEN * 8);
}
