// The reference-counted tensor: allocation, shallow and deep copies, views and reshapes.
#include "ncnn/mat.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "block_cache_switch.h"

namespace ncnn {
namespace {

constexpr size_t kAlign = 64;

size_t align_size(size_t sz, size_t n) { return (sz + n - 1) & ~(n - 1); }

// Freed blocks kept by each thread for its next allocations. An inference allocates the same
// blob sizes every time; without the cache, blocks of a few hundred kilobytes go back to the
// system and come back as fresh pages on every run (block_cache_switch.h says when it is on).
//
// The state is trivially destructible, so it stays usable to the very end of the thread; a
// separate closer frees the blocks at thread exit and turns the cache off, after which blocks
// released late (by static objects, say) go straight back to the system.
struct BlockCache {
    static constexpr int kBlocks = 32;
    static constexpr size_t kBytes = 8u << 20;
    struct Block {
        void* p;
        size_t bytes;
    };
    Block blocks[kBlocks];
    int count;
    size_t total;
    bool closed;

    // The most recently freed block of at least bytes (and at most twice that), or null: the
    // last blocks freed are the likeliest still to be in the caches. Sets capacity to the
    // block's own size.
    void* take(size_t bytes, size_t* capacity) {
        int found = -1;
        for (int i = count - 1; i >= 0 && found < 0; i--)
            if (blocks[i].bytes >= bytes && blocks[i].bytes <= 2 * bytes) found = i;
        if (found < 0) return nullptr;
        void* p = blocks[found].p;
        *capacity = blocks[found].bytes;
        total -= blocks[found].bytes;
        // Kept in the order they were freed.
        for (int i = found; i + 1 < count; i++) blocks[i] = blocks[i + 1];
        count--;
        return p;
    }

    // Keeps the block, freeing the oldest ones kept to make room; false when the caller must
    // free it (the cache is closed, or the block alone is larger than the cache).
    bool give(void* p, size_t bytes);
};

#if TOLVANE_NN_BLOCK_CACHE
thread_local BlockCache t_cache = {};

struct BlockCacheCloser {
    ~BlockCacheCloser() {
        for (int i = 0; i < t_cache.count; i++) std::free(t_cache.blocks[i].p);
        t_cache.count = 0;
        t_cache.total = 0;
        t_cache.closed = true;
    }
};
thread_local BlockCacheCloser t_closer;

bool BlockCache::give(void* p, size_t bytes) {
    if (closed || bytes > kBytes) return false;
    (void)&t_closer;  // first use in this thread registers the closer
    // What was freed longest ago gives way: a thread that goes on to other networks or input
    // sizes would otherwise keep blocks nobody asks for, and send every new one to the system.
    int evicted = 0;
    while (count - evicted == kBlocks || total + bytes > kBytes) {
        std::free(blocks[evicted].p);
        total -= blocks[evicted].bytes;
        evicted++;
    }
    for (int i = evicted; i < count; i++) blocks[i - evicted] = blocks[i];
    count -= evicted;
    blocks[count++] = {p, bytes};
    total += bytes;
    return true;
}
#endif

// One block: the data (rounded up to the alignment), then a tail of one alignment unit that
// holds the reference counter and, after it, the block's own data size. A larger cached block
// may serve a smaller request; the size it keeps lets it go back to the cache as what it is,
// so that it can serve its own size again.
constexpr size_t kCapacityOffset = 8;
static_assert(kCapacityOffset >= sizeof(int) && kCapacityOffset + sizeof(size_t) <= kAlign,
              "the tail holds the counter and the size");

void* allocate(size_t bytes, int** refcount) {
    size_t data_bytes = align_size(bytes, kAlign);
    size_t capacity = data_bytes;
    void* p = nullptr;
#if TOLVANE_NN_BLOCK_CACHE
    p = t_cache.take(data_bytes, &capacity);
#endif
    if (!p) p = std::aligned_alloc(kAlign, data_bytes + kAlign);
    if (!p) return nullptr;
    unsigned char* tail = static_cast<unsigned char*>(p) + data_bytes;
    *refcount = reinterpret_cast<int*>(tail);
    **refcount = 1;
    std::memcpy(tail + kCapacityOffset, &capacity, sizeof capacity);
    return p;
}

void free_block(void* data, int* refcount) {
#if TOLVANE_NN_BLOCK_CACHE
    size_t capacity = 0;
    std::memcpy(&capacity, reinterpret_cast<unsigned char*>(refcount) + kCapacityOffset,
                sizeof capacity);
    if (t_cache.give(data, capacity)) return;
#else
    (void)refcount;
#endif
    std::free(data);
}

}  // namespace

Mat::Mat()
    : data(nullptr),
      refcount(nullptr),
      elemsize(0),
      elempack(0),
      dims(0),
      w(0),
      h(0),
      d(0),
      c(0),
      cstep(0) {}

Mat::Mat(int _w, size_t _elemsize) : Mat() { create(_w, _elemsize); }
Mat::Mat(int _w, int _h, size_t _elemsize) : Mat() { create(_w, _h, _elemsize); }
Mat::Mat(int _w, int _h, int _c, size_t _elemsize) : Mat() { create(_w, _h, _c, _elemsize); }

Mat::Mat(int _w, void* _data, size_t _elemsize) : Mat() {
    data = _data;
    elemsize = _elemsize;
    elempack = 1;
    dims = 1;
    w = _w;
    h = d = c = 1;
    cstep = w;
}

Mat::Mat(int _w, int _h, void* _data, size_t _elemsize) : Mat() {
    data = _data;
    elemsize = _elemsize;
    elempack = 1;
    dims = 2;
    w = _w;
    h = _h;
    d = c = 1;
    cstep = static_cast<size_t>(w) * h;
}

Mat::Mat(int _w, int _h, int _c, void* _data, size_t _elemsize) : Mat() {
    data = _data;
    elemsize = _elemsize;
    elempack = 1;
    dims = 3;
    w = _w;
    h = _h;
    d = 1;
    c = _c;
    cstep = align_size(static_cast<size_t>(w) * h * elemsize, 16) / elemsize;
}

Mat::Mat(const Mat& m) : Mat() { *this = m; }

Mat::Mat(Mat&& m) noexcept : Mat() { *this = static_cast<Mat&&>(m); }

Mat& Mat::operator=(const Mat& m) {
    if (this == &m) return *this;
    if (m.refcount) __atomic_fetch_add(m.refcount, 1, __ATOMIC_RELAXED);
    release();
    take_header(m);
    return *this;
}

void Mat::take_header(const Mat& m) {
    data = m.data;
    refcount = m.refcount;
    elemsize = m.elemsize;
    elempack = m.elempack;
    dims = m.dims;
    w = m.w;
    h = m.h;
    d = m.d;
    c = m.c;
    cstep = m.cstep;
}

Mat& Mat::operator=(Mat&& m) noexcept {
    if (this == &m) return *this;
    release();
    take_header(m);
    m.data = nullptr;
    m.refcount = nullptr;
    m.release();
    return *this;
}

Mat::~Mat() { release(); }

void Mat::release() {
    if (refcount && __atomic_sub_fetch(refcount, 1, __ATOMIC_ACQ_REL) == 0)
        free_block(data, refcount);
    data = nullptr;
    refcount = nullptr;
    elemsize = 0;
    elempack = 0;
    dims = 0;
    w = h = d = c = 0;
    cstep = 0;
}

void Mat::create(int _w, size_t _elemsize) {
    create(_w, 1, 1, _elemsize);
    if (dims) {
        dims = 1;
        cstep = static_cast<size_t>(w);
    }
}

void Mat::create(int _w, int _h, size_t _elemsize) {
    create(_w, _h, 1, _elemsize);
    if (dims) {
        dims = 2;
        cstep = static_cast<size_t>(w) * h;
    }
}

void Mat::create(int _w, int _h, int _c, size_t _elemsize) {
    release();
    if (_w <= 0 || _h <= 0 || _c <= 0 || _elemsize == 0) return;
    size_t step = align_size(static_cast<size_t>(_w) * _h * _elemsize, 16) / _elemsize;
    size_t bytes = step * _c * _elemsize;
    // Refuse sizes whose byte count would overflow.
    if (bytes / _elemsize / _c != step) return;
    int* rc = nullptr;
    void* p = allocate(bytes, &rc);
    if (!p) return;
    data = p;
    refcount = rc;
    elemsize = _elemsize;
    elempack = 1;
    dims = 3;
    w = _w;
    h = _h;
    d = 1;
    c = _c;
    cstep = step;
}

void Mat::create_like(const Mat& m) {
    if (m.dims == 1)
        create(m.w, m.elemsize);
    else if (m.dims == 2)
        create(m.w, m.h, m.elemsize);
    else if (m.dims == 3)
        create(m.w, m.h, m.c, m.elemsize);
    else
        release();
}

Mat Mat::clone() const {
    Mat m;
    if (empty()) return m;
    m.create_like(*this);
    if (m.empty()) return m;
    if (m.cstep == cstep) {
        std::memcpy(m.data, data, total() * elemsize);
    } else {
        size_t plane = static_cast<size_t>(w) * h * elemsize;
        for (int q = 0; q < c; q++)
            std::memcpy(static_cast<unsigned char*>(m.data) + q * m.cstep * elemsize,
                        static_cast<const unsigned char*>(data) + q * cstep * elemsize, plane);
    }
    return m;
}

void Mat::fill(float v) {
    float* p = static_cast<float*>(data);
    size_t n = total();
    for (size_t i = 0; i < n; i++) p[i] = v;
}

Mat Mat::channel(int q) {
    Mat m(w, h, static_cast<unsigned char*>(data) + cstep * q * elemsize, elemsize);
    return m;
}

const Mat Mat::channel(int q) const {
    Mat m(w, h, static_cast<unsigned char*>(data) + cstep * q * elemsize, elemsize);
    return m;
}

namespace {

// Copies src's dense (c, h, w) elements into dst's channels (dst already shaped).
void copy_dense(const Mat& src, Mat& dst) {
    const size_t n = static_cast<size_t>(src.w) * src.h * src.c;
    const size_t src_plane = static_cast<size_t>(src.w) * src.h;
    const size_t dst_plane = static_cast<size_t>(dst.w) * dst.h;
    const float* s = static_cast<const float*>(src.data);
    float* o = static_cast<float*>(dst.data);
    for (size_t i = 0; i < n; i++) {
        size_t sq = i / src_plane, si = i % src_plane;
        size_t dq = i / dst_plane, di = i % dst_plane;
        o[dq * dst.cstep + di] = s[sq * src.cstep + si];
    }
}

Mat reshape_to(const Mat& src, int dims, int w, int h, int c) {
    Mat m;
    if (src.empty() || w <= 0 || h <= 0 || c <= 0) return m;
    size_t n = static_cast<size_t>(src.w) * src.h * src.c;
    if (static_cast<size_t>(w) * h * c != n) return m;
    const bool src_dense = src.c == 1 || src.cstep == static_cast<size_t>(src.w) * src.h;
    const size_t plane = static_cast<size_t>(w) * h;
    const bool dst_dense = c == 1 || (dims == 3 && (plane * src.elemsize) % 16 == 0) || dims < 3;
    if (src_dense && dst_dense) {
        m = src;
        m.dims = dims;
        m.w = w;
        m.h = h;
        m.d = 1;
        m.c = c;
        m.cstep = dims == 3 ? plane : (dims == 2 ? plane : static_cast<size_t>(w));
        if (dims == 3 && c == 1) m.cstep = (plane * src.elemsize + 15) / 16 * 16 / src.elemsize;
        return m;
    }
    if (dims == 1)
        m.create(w, src.elemsize);
    else if (dims == 2)
        m.create(w, h, src.elemsize);
    else
        m.create(w, h, c, src.elemsize);
    if (m.empty()) return m;
    copy_dense(src, m);
    return m;
}

}  // namespace

Mat Mat::reshape(int _w) const { return reshape_to(*this, 1, _w, 1, 1); }
Mat Mat::reshape(int _w, int _h) const { return reshape_to(*this, 2, _w, _h, 1); }
Mat Mat::reshape(int _w, int _h, int _c) const { return reshape_to(*this, 3, _w, _h, _c); }

}  // namespace ncnn
