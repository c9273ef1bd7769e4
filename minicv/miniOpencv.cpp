// minicv::Mat's shared pixel blocks, the zero-padding crop and the resize front end.
#include "miniOpencv.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "mat_block.h"

namespace minicv {
namespace {

// The block's own address sits in the 8 bytes before data; the count sits right after the
// pixels, which are rounded up to whole 32-bit words.
size_t padded_size(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }

// This reads the malloc pointer that create_owned stored just before data and frees the whole
// block, so data must come from create_owned.
void free_block(uint8_t* data) {
    void* block;
    std::memcpy(&block, data - sizeof(void*), sizeof(void*));
    std::free(block);
}

void add_ref(int32_t* refcount) {
    // Wrapped pixels have a null count and are never counted. A relaxed increment suffices because
    // the caller already holds a share.
    if (refcount) __atomic_fetch_add(refcount, 1, __ATOMIC_RELAXED);
}

}  // namespace

namespace detail {

Mat create_owned(int rows, int cols, int channels) {
    Mat m;
    // Any non-positive dimension gives the empty Mat with every field zero.
    if (rows <= 0 || cols <= 0 || channels <= 0) return m;
    const size_t n =
        static_cast<size_t>(rows) * static_cast<size_t>(cols) * static_cast<size_t>(channels);
    const size_t words = padded_size(n);
    // The 28 extra bytes are up to 23 to reach the aligned start past the stored pointer, plus 4
    // for the count. A block at an address ending in 0 puts data 16 bytes in, and one ending in 8
    // puts it 8 bytes in.
    void* block = std::malloc(words + 28);
    if (!block) throw std::bad_alloc();
    // The data start is the block's address rounded up to 16 past the stored block pointer.
    auto* data = reinterpret_cast<uint8_t*>(  // NOLINT(performance-no-int-to-ptr)
        (reinterpret_cast<uintptr_t>(block) + 23) & ~static_cast<uintptr_t>(15));
    std::memcpy(data - sizeof(void*), &block, sizeof(void*));
    m.data = data;
    // data is 16-byte aligned and words is a multiple of 4, so the count is 4-byte aligned; for
    // example, 3 x 5 x 1 = 15 pixel bytes put it at data + 16.
    m.refcount = reinterpret_cast<int32_t*>(data + words);
    *m.refcount = 1;
    m.rows = rows;
    m.cols = cols;
    m.channels = channels;
    return m;
}

}  // namespace detail

Mat::Mat(const Mat& other)
    : data(other.data),
      refcount(other.refcount),
      rows(other.rows),
      cols(other.cols),
      channels(other.channels) {
    // A copy shares the block and adds one to its count, while wrapped pixels stay uncounted.
    add_ref(refcount);
}

Mat& Mat::operator=(const Mat& other) {  // NOLINT(bugprone-unhandled-self-assignment)
    // Counting the source first and taking its fields before releasing keeps self-assignment
    // and assignment between Mats of one block safe.
    uint8_t* const d = other.data;
    int32_t* const rc = other.refcount;
    const int32_t r = other.rows, c = other.cols, ch = other.channels;
    add_ref(rc);
    release();
    data = d;
    refcount = rc;
    rows = r;
    cols = c;
    channels = ch;
    return *this;
}

Mat::~Mat() { release(); }

void Mat::release() {
    // acq_rel: the last owner must see every other owner's writes before freeing.
    if (refcount && __atomic_fetch_sub(refcount, 1, __ATOMIC_ACQ_REL) == 1 && data) {
        free_block(data);
    }
    // The fields are cleared even when other shares remain, so a released Mat is always empty.
    data = nullptr;
    refcount = nullptr;
    rows = 0;
    cols = 0;
    channels = 0;
}

Mat pad_crop_image(Mat& src, Rect_<int>& rect) {
    Mat dst;
    if (rect.width > 0 && rect.height > 0 && src.channels > 0) {
        dst = detail::create_owned(rect.height, rect.width, src.channels);
        // The new block is zeroed so every pixel outside the copied part reads 0.
        std::memset(dst.data, 0,
                    static_cast<size_t>(dst.rows) * static_cast<size_t>(dst.cols) *
                        static_cast<size_t>(dst.channels));
    } else {
        // A rectangle with a non-positive side gets no pixels but keeps the given size and src's
        // channel count.
        dst.rows = rect.height;
        dst.cols = rect.width;
        dst.channels = src.channels;
    }

    // Wide arithmetic so that extreme rectangles cannot overflow; the results fit in int again.
    const long long ox = std::min(rect.x, 0);
    // ox and oy are the negative parts of the origin, and the copy starts at -ox, -oy inside dst.
    const long long oy = std::min(rect.y, 0);
    const long long x = std::max(rect.x, 0);
    const long long y = std::max(rect.y, 0);
    // For example, x -3 and width 10 on 8 columns give ox -3, x 0 and w = min(7, 7) = 7, copied to
    // dst columns 3..9, since src.cols - 1 - x leaves out the last column.
    const long long w = std::min<long long>(rect.width + ox, src.cols - 1LL - x);
    const long long h = std::min<long long>(rect.height + oy, src.rows - 1LL - y);
    // rect is rewritten even when nothing is copied, so callers then see a width or height below
    // 1.
    rect.x = static_cast<int>(x);
    rect.y = static_cast<int>(y);
    rect.width = static_cast<int>(w);
    rect.height = static_cast<int>(h);
    if (w < 1 || h < 1 || !src.data || !dst.data) return dst;

    const size_t pixel = static_cast<size_t>(src.channels);
    const size_t src_step = static_cast<size_t>(src.cols) * pixel;
    const size_t dst_step = static_cast<size_t>(dst.cols) * pixel;
    for (long long i = 0; i < h; ++i) {
        const uint8_t* from =
            src.data + static_cast<size_t>(y + i) * src_step + static_cast<size_t>(x) * pixel;
        uint8_t* to =
            dst.data + static_cast<size_t>(i - oy) * dst_step + static_cast<size_t>(-ox) * pixel;
        std::memcpy(to, from, static_cast<size_t>(w) * pixel);
    }
    return dst;
}

void resize(const Mat& src, Mat& dst, const Size& dsize, float fx, float fy, int interpolation) {
    (void)interpolation;
    int w = dsize.width;
    int h = dsize.height;
    // A zero side in dsize switches to the factors; for example, 640 by 480 with fx and fy of 0.5
    // gives 320 by 240.
    if (w == 0 || h == 0) {
        w = static_cast<int>(static_cast<float>(src.cols) * fx);
        h = static_cast<int>(static_cast<float>(src.rows) * fy);
    }
    if (w <= 0 || h <= 0) return;

    const bool has_pixels = src.data && src.rows > 0 && src.cols > 0 && src.channels > 0;
    // At the same size src is deep-copied into a new block rather than shared.
    if (w == src.cols && h == src.rows) {
        if (!has_pixels) {
            dst.release();
            return;
        }
        Mat copy = detail::create_owned(src.rows, src.cols, src.channels);
        std::memcpy(copy.data, src.data,
                    static_cast<size_t>(src.rows) * static_cast<size_t>(src.cols) *
                        static_cast<size_t>(src.channels));
        dst = copy;
        return;
    }
    // This returns before any allocation, so dst is left untouched.
    if (!has_pixels || src.channels > 4) return;

    Mat out = detail::create_owned(h, w, src.channels);
    switch (src.channels) {
        case 1:
            resize_bilinear_c1(src.data, src.cols, src.rows, out.data, w, h);
            break;
        case 2:
            // Two channels mean one 16-bit value per pixel; create_owned's 16-byte alignment keeps
            // the uint16_t view of out aligned.
            resize_bilinear_u16(reinterpret_cast<const uint16_t*>(src.data), src.cols, src.rows,
                                reinterpret_cast<uint16_t*>(out.data), w, h);
            break;
        case 3:
            resize_bilinear_c3(src.data, src.cols, src.rows, out.data, w, h);
            break;
        default:
            resize_bilinear_c4(src.data, src.cols, src.rows, out.data, w, h);
            break;
    }
    // Assigning releases dst's old share and takes out's block, and dst becomes its only owner
    // once out is destroyed.
    dst = out;
}

}  // namespace minicv
