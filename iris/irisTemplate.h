/* The iris template: the 3690-byte stored record the engine writes and compares.
 * The layout is a stored format (database blobs, user records); every byte is fixed. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#define FEATURE_LEN 3690         /* whole template */
#define FEATURE_HEADER_LEN 16    /* bytes 0-15 */
#define FEATURE_PAYLOAD_LEN 3624 /* bytes 16-3639: mask bits then code bits */
#define FEATURE_TAIL_LEN 50      /* bytes 3640-3689: copy of bytes 16-65, never read */
#define FEATURE_BODY_LEN 3674    /* value of body_len: everything behind the header */
#define FEATURE_MASK_LEN 384     /* 3072 mask bits */
#define FEATURE_CODE_LEN 3240    /* 25920 code bits */
#define FEATURE_SLOT_SIZE 16384  /* storage slot holding a template in its first bytes */

#define FEATURE_KIND 'C'        /* byte 0 of every template the engine writes */
#define FEATURE_STATUS_CODE 'A' /* byte 4: the template holds a code */
#define FEATURE_STATUS_NONE 'R' /* byte 4: the template holds none */

#define APP_POINT_ROWS 12  /* mask grid rows */
#define APP_POINT_COLS 256 /* mask grid and point columns */
#define CODE_WRAP_COLS 7   /* repeated point columns on each side */
#define CODE_GRID_ROWS 96  /* 8 kernels x 12 point rows */
#define CODE_GRID_COLS (APP_POINT_COLS + 2 * CODE_WRAP_COLS) /* 270 */
#define MATCH_SHIFT_MAX 5        /* rotations tried: -5..+5 point columns */
#define IRIS_MATCH_THRESHOLD 0.6 /* score from which two templates are the same eye */

/* Payload bit n is bit (n mod 8) of payload byte n div 8 (bit 0 = least significant).
 * Bits 0..3071: mask, bit 256 r + c for point (r, c). Bits 3072 + 270 R + C: code row R
 * (R = 12 k + r, kernel k, point row r), column C = point column (C - 7) mod 256. */
typedef struct T_IrisTemplate {
    uint8_t kind;         /* 0: 'C' */
    uint8_t reserved0[3]; /* 1-3: 0 */
    uint8_t status;       /* 4: 'A' or 'R' */
    uint8_t reserved1[9]; /* 5-13: 0 */
    uint8_t body_len[2];  /* 14-15: big-endian, FEATURE_BODY_LEN (0x0E, 0x5A) or 0 (failed) */
    uint8_t mask_bits[FEATURE_MASK_LEN];
    uint8_t code_bits[FEATURE_CODE_LEN];
    uint8_t tail_copy[FEATURE_TAIL_LEN];
} T_IrisTemplate;

#ifdef __cplusplus
static_assert(sizeof(T_IrisTemplate) == FEATURE_LEN, "template layout");
static_assert(offsetof(T_IrisTemplate, mask_bits) == FEATURE_HEADER_LEN, "template layout");
static_assert(offsetof(T_IrisTemplate, tail_copy) == FEATURE_HEADER_LEN + FEATURE_PAYLOAD_LEN,
              "template layout");
#else
_Static_assert(sizeof(T_IrisTemplate) == FEATURE_LEN, "template layout");
#endif
