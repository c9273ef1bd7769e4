// The compact image library: a reference-counted byte image, a zero-padding crop and a
// fixed-point bilinear resize, used to prepare the inputs of the detection networks.
#pragma once

#include <cstdint>

namespace minicv {

struct Size {
    int32_t width = 0;
    int32_t height = 0;

    Size() = default;
    Size(int32_t w, int32_t h) : width(w), height(h) {}
};

// Covers columns x .. x + width - 1 and rows y .. y + height - 1.
template <typename T>
struct Rect_ {
    T x = 0;
    T y = 0;
    T width = 0;
    T height = 0;

    Rect_() = default;
    Rect_(T x_, T y_, T w, T h) : x(x_), y(y_), width(w), height(h) {}
};

// A byte image: rows of cols x channels interleaved bytes without gaps. Callers may wrap pixels
// they own by filling the five fields (refcount null: the Mat never frees them); pad_crop_image
// and resize return owned, 16-byte aligned blocks whose shared count is changed atomically, so
// Mats sharing a block may be released from different threads. channels is 1, 3 or 4 bytes, or
// 2 for one 16-bit value per pixel. An empty Mat has every field zero.
struct Mat {
    uint8_t* data = nullptr;
    int32_t* refcount = nullptr;
    int32_t rows = 0;
    int32_t cols = 0;
    int32_t channels = 0;

    Mat() = default;
    Mat(const Mat& other);
    Mat& operator=(const Mat& other);
    ~Mat();

    // Gives up this Mat's share of its pixels (freeing them with the last share) and empties it.
    void release();
};

// The pixels of rect, zero wherever they lie outside the copied part of src; the last column and
// the last row of src always count as outside. rect is clamped to the copied part in place.
// The result has rect's original size and src's channel count (no pixels when one is not positive).
Mat pad_crop_image(Mat& src, Rect_<int>& rect);

// Bilinear resize of src into dst. The target is dsize, or (int)(src.cols * fx) by
// (int)(src.rows * fy) when dsize has a zero side; a zero or negative target leaves dst unchanged.
// Resizing to src's own size makes a deep copy (dst becomes empty for a src without pixels);
// otherwise a src without pixels or with a channel count outside 1..4 leaves dst unchanged.
// interpolation has no effect. Throws std::bad_alloc when memory runs out, leaving dst unchanged.
void resize(const Mat& src, Mat& dst, const Size& dsize, float fx = 0.f, float fy = 0.f,
            int interpolation = 0);

// Fixed-point bilinear kernels with 11-bit weights: read srch rows of srcw pixels and write h rows
// of w pixels, both without row gaps (srcw and w count pixels, not bytes). All sizes positive.
void resize_bilinear_c1(const uint8_t* src, int srcw, int srch, uint8_t* dst, int w, int h);
void resize_bilinear_c3(const uint8_t* src, int srcw, int srch, uint8_t* dst, int w, int h);
void resize_bilinear_c4(const uint8_t* src, int srcw, int srch, uint8_t* dst, int w, int h);
// The same sampling with single-precision fractions for one 16-bit value per pixel, truncated.
void resize_bilinear_u16(const uint16_t* src, int srcw, int srch, uint16_t* dst, int w, int h);

}  // namespace minicv
