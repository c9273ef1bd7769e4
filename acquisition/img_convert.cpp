// JPEG decoding, the mirrored preview BMP and eye cropping.
#include "img_convert.h"

#include <stdio.h>
#include <string.h>
#include <turbojpeg.h>

#include "data_queue.h"

namespace {

// Writes little-endian whatever the host byte order, as BMP header fields require.
void PutLe32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

void PutLe16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

}  // namespace

int TJpeg2Yuv(unsigned char* jpeg, unsigned long jpeg_size, int width, int height,
              unsigned char* out) {
    // A decompressor is created for each call and destroyed on every path after the attempt.
    tjhandle tj = tjInitDecompress();
    if (tj == nullptr) {
        return -1;
    }
    // A row padding of 1 packs the rows, so the Y plane is exactly width × height bytes at the
    // start of out. The caller uses that plane as its grey frame.
    const int result =
        tjDecompressToYUV2(tj, jpeg, jpeg_size, out, width, 1, height, TJFLAG_ACCURATEDCT);
    if (result < 0) {
        printf("decompress to yuv failed: %s\n", tjGetErrorStr2(tj));
    }
    tjDestroy(tj);
    return result < 0 ? -1 : 0;
}

int TJpegYuvFits(const unsigned char* jpeg, unsigned long jpeg_size, int width, int height,
                 unsigned long capacity) {
    if (jpeg == nullptr || jpeg_size == 0 || width <= 0 || height <= 0) {
        return -1;
    }
    tjhandle tj = tjInitDecompress();
    if (tj == nullptr) {
        return -1;
    }
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    int result = tjDecompressHeader3(tj, jpeg, jpeg_size, &w, &h, &subsamp, &colorspace);
    tjDestroy(tj);
    // The reported size must match because the caller's width and height drive the later scaling
    // and cropping of the buffer.
    if (result != 0 || w != width || h != height) {
        return -1;
    }
    const unsigned long need = tjBufSizeYUV2(w, 1, h, subsamp);
    // tjBufSizeYUV2 returns (unsigned long)-1 for arguments it rejects, so that value is refused
    // before the capacity comparison.
    return need != static_cast<unsigned long>(-1) && need <= capacity ? 0 : -1;
}

int YUV400ToBmpMirror(const unsigned char* grey, int width, int height, unsigned char* out) {
    if (grey == nullptr || out == nullptr || width <= 0 || height <= 0) {
        return -1;
    }
    // Example: 640 × 360 gives 230400 pixel bytes and a file size of 231478, which equals
    // PREVIEW_BMP_SIZE.
    const uint32_t pixels = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
    memset(out, 0, BMP_HEADER_SIZE);
    out[0] = 'B';
    out[1] = 'M';
    PutLe32(out + 2, pixels + BMP_HEADER_SIZE);
    // Pixels start at 1078 = 14-byte file header + 40-byte info header + 256 × 4 palette bytes.
    PutLe32(out + 10, BMP_HEADER_SIZE);
    // Info header size 40, then 1 plane and 8 bits per pixel. Compression and the remaining fields
    // stay 0 from the memset.
    PutLe32(out + 14, 40);
    PutLe32(out + 18, static_cast<uint32_t>(width));
    PutLe32(out + 22, static_cast<uint32_t>(height));
    PutLe16(out + 26, 1);
    PutLe16(out + 28, 8);
    // Each palette entry is blue, green, red and a fourth byte, all grey level i.
    for (int i = 0; i < 256; ++i) {
        unsigned char* e = out + 54 + 4 * i;
        e[0] = e[1] = e[2] = static_cast<unsigned char>(i);
        e[3] = 255;
    }
    unsigned char* dst = out + BMP_HEADER_SIZE;
    for (int r = 0; r < height; ++r) {
        // A positive height makes the BMP bottom-up, so output row r takes source row height-1-r
        // to show the image upright. Rows carry no fill, and a width of 640 already meets BMP's
        // 4-byte row multiple.
        const unsigned char* src = grey + static_cast<size_t>(height - 1 - r) * width;
        for (int j = 0; j < width; ++j) {
            // Reading the source row from its end mirrors the image left to right.
            dst[j] = src[width - 1 - j];
        }
        dst += width;
    }
    return 0;
}

int CropEyeYUV400(int cx, int cy, int width, int height, const unsigned char* frame,
                  unsigned char* out) {
    const int half_w = IRIS_IMG_WIDTH / 2;
    const int half_h = IRIS_IMG_HEIGHT / 2;
    // The centre is clamped into [half, size-half], so the window always lies inside the frame.
    // Example with width 1920: cx 100 gives x0 0, and cx 1900 is limited to 1600, giving x0 1280.
    if (cx < half_w) cx = half_w;
    if (cy < half_h) cy = half_h;
    const int x0 = (cx < width - half_w ? cx : width - half_w) - half_w;
    const int y0 = (cy < height - half_h ? cy : height - half_h) - half_h;
    for (int k = 0; k < IRIS_IMG_HEIGHT; ++k) {
        memcpy(out + static_cast<size_t>(k) * IRIS_IMG_WIDTH,
               frame + static_cast<size_t>(y0 + k) * width + x0, IRIS_IMG_WIDTH);
    }
    return 0;
}

int CropEyeFromYuv(int width, int height, const T_KvEyeOutput* eyes, const unsigned char* frame,
                   unsigned char* eye0_img, unsigned char* eye1_img, uint8_t* eye0_valid,
                   uint8_t* eye1_valid) {
    // Any other eye count returns 0 without touching the images or the presence bytes.
    if (eyes->eye_num != 1 && eyes->eye_num != 2) {
        return 0;
    }
    int cx[2], cy[2];
    for (int i = 0; i < eyes->eye_num; ++i) {
        // The centre is the shifted sum of the box edges, for example x1 100 and x2 301 give 200.
        cx[i] = (eyes->eye_box[i].x1 + eyes->eye_box[i].x2) >> 1;
        cy[i] = (eyes->eye_box[i].y1 + eyes->eye_box[i].y2) >> 1;
    }
    auto crop = [&](int i, unsigned char* img, uint8_t* valid) {
        *valid = 1;
        CropEyeYUV400(cx[i], cy[i], width, height, frame, img);
    };
    if (eyes->eye_num == 1) {
        // A single eye goes to eye 1 when its centre lies left of the frame's middle, otherwise to
        // eye 0.
        if (cx[0] < (width >> 1)) {
            crop(0, eye1_img, eye1_valid);
        } else {
            crop(0, eye0_img, eye0_valid);
        }
    } else if (cx[0] < cx[1]) {
        crop(1, eye0_img, eye0_valid);
        crop(0, eye1_img, eye1_valid);
    } else {
        crop(0, eye0_img, eye0_valid);
        crop(1, eye1_img, eye1_valid);
    }
    return 0;
}
