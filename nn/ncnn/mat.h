// The n-dimensional float tensor of the runtime, laid out as ncnn lays it out, with the pixel
// import, mean/normalise and bilinear resize helpers the engines use.
#pragma once

#include <cstddef>

#include "ncnn/option.h"

namespace ncnn {

// Memory layout (as in ncnn):
// - dims 0 (empty), 1 (w), 2 (w, h) or 3 (w, h, c); unused sizes are 1. elemsize is 4 for fp32,
//   elempack is always 1.
// - cstep: elements between channel starts. dims 3: w*h rounded up so that every channel starts
//   on a 16-byte boundary; dims 1: w; dims 2: w*h.
// - Channel q starts at data + q*cstep elements; inside a channel rows are dense (row y at y*w).
// - Buffers are 64-byte aligned and reference counted; copies are shallow, clone() is deep.
//   Reference counting is atomic: Mats sharing one buffer may be copied and released from several
//   threads at once; writing the shared data from several threads is the caller's business.
// - A Mat made over caller data (the constructors taking void*) does not own it (refcount null).
// - Each thread keeps up to 8 MB of freed buffers for its next Mats (an inference allocates the
//   same sizes every run); they are returned to the system when the thread ends.
class Mat {
  public:
    Mat();
    explicit Mat(int w, size_t elemsize = 4u);
    Mat(int w, int h, size_t elemsize = 4u);
    Mat(int w, int h, int c, size_t elemsize = 4u);
    // Views over external data; the data must outlive the Mat and every copy of it.
    Mat(int w, void* data, size_t elemsize = 4u);
    Mat(int w, int h, void* data, size_t elemsize = 4u);
    Mat(int w, int h, int c, void* data, size_t elemsize = 4u);
    Mat(const Mat& m);
    Mat(Mat&& m) noexcept;
    Mat& operator=(const Mat& m);
    Mat& operator=(Mat&& m) noexcept;
    ~Mat();

    // Allocate (releasing the old buffer). A non-positive size gives an empty Mat; so does an
    // allocation that fails.
    void create(int w, size_t elemsize = 4u);
    void create(int w, int h, size_t elemsize = 4u);
    void create(int w, int h, int c, size_t elemsize = 4u);
    void create_like(const Mat& m);

    Mat clone() const;   // deep copy with the same shape and cstep; empty for an empty Mat
    void fill(float v);  // every element, gaps between channels included
    void release();

    bool empty() const { return data == nullptr || total() == 0; }
    size_t total() const { return cstep * static_cast<size_t>(c); }

    // Same data, another shape (dense c,h,w order). Copies only when the channel gaps must be
    // removed or added. Gives an empty Mat when the element counts differ.
    Mat reshape(int w) const;
    Mat reshape(int w, int h) const;
    Mat reshape(int w, int h, int c) const;

    // Channel q as a 2-D view (of a 3-D Mat) sharing the data; no bounds check.
    Mat channel(int q);
    const Mat channel(int q) const;
    // Row y of this Mat, relative to its own data pointer (use channel(q).row(y) in 3-D).
    float* row(int y) { return static_cast<float*>(data) + static_cast<size_t>(w) * y; }
    const float* row(int y) const {
        return static_cast<const float*>(data) + static_cast<size_t>(w) * y;
    }

    template <typename T>
    operator T*() {
        return static_cast<T*>(data);
    }
    template <typename T>
    operator const T*() const {
        return static_cast<const T*>(data);
    }
    float& operator[](size_t i) { return static_cast<float*>(data)[i]; }
    const float& operator[](size_t i) const { return static_cast<const float*>(data)[i]; }

    enum PixelType {
        PIXEL_CONVERT_SHIFT = 16,
        PIXEL_FORMAT_MASK = 0x0000ffff,
        PIXEL_CONVERT_MASK = 0xffff0000,

        PIXEL_RGB = 1,
        PIXEL_BGR = 2,
        PIXEL_GRAY = 3,
        PIXEL_RGBA = 4,
        PIXEL_BGRA = 5,

        PIXEL_GRAY2RGB = PIXEL_GRAY | (PIXEL_RGB << PIXEL_CONVERT_SHIFT),
        PIXEL_GRAY2BGR = PIXEL_GRAY | (PIXEL_BGR << PIXEL_CONVERT_SHIFT),
    };

    // 8-bit pixels to a 3-D fp32 Mat, each value the byte value. Supported types: PIXEL_GRAY
    // (c = 1) and PIXEL_GRAY2BGR / PIXEL_GRAY2RGB (c = 3, three equal channels). Any other type,
    // null pixels or a non-positive size gives an empty Mat (ncnn supports more types).
    // stride: bytes between row starts, at least w.
    static Mat from_pixels(const unsigned char* pixels, int type, int w, int h);
    static Mat from_pixels(const unsigned char* pixels, int type, int w, int h, int stride);

    // Per channel q: with both, x = x*norm[q] - mean[q]*norm[q]; mean only, x -= mean[q]; norm
    // only, x *= norm[q]. Arrays hold c values; either may be null. Works in place on the data.
    void substract_mean_normalize(const float* mean_vals, const float* norm_vals);

    void* data;
    int* refcount;  // null for external data; updated atomically
    size_t elemsize;
    int elempack;
    int dims;
    int w;
    int h;
    int d;
    int c;
    size_t cstep;

  private:
    void take_header(const Mat& m);
};

// Bilinear resize of a float Mat with half-pixel centres and no corner alignment (ncnn's Interp
// resize type 2): a 3-D src is resized in w and h per channel, a 2-D src in w only. When the size
// is unchanged dst shares src's data. An empty src, a non-positive size or a 1-D src leaves dst
// empty. opt is accepted for compatibility and not used.
void resize_bilinear(const Mat& src, Mat& dst, int w, int h, const Option& opt = Option());

}  // namespace ncnn
