// Per-frame conversions of the image thread: MJPEG to planar YUV, a grey plane to a mirrored 8-bit
// BMP file image, and cutting 640 x 480 eye windows out of a grey frame. Stateless, lock-free.
#pragma once

#include <stdint.h>

#include "eye_detect_wrap.h"

// File and information headers and the 256-entry grey palette.
constexpr int BMP_HEADER_SIZE = 1078;

// Decodes one JPEG into out as planar YUV (Y plane first, width x height bytes, rows packed, then
// the chroma planes in the JPEG's own subsampling). 0, or -1 when no decoder can be had or
// decoding fails (after printing "decompress to yuv failed: <reason>"). out must hold the whole
// planar image: check it with TJpegYuvFits first.
int TJpeg2Yuv(unsigned char* jpeg, unsigned long jpeg_size, int width, int height,
              unsigned char* out);
// 0 when the JPEG's header reads, its size is width x height and its planar YUV fits into
// capacity bytes; -1 otherwise (nothing is decoded).
int TJpegYuvFits(const unsigned char* jpeg, unsigned long jpeg_size, int width, int height,
                 unsigned long capacity);

// Writes the BMP file image (BMP_HEADER_SIZE + width x height bytes) of a grey plane, upright and
// mirrored left to right, rows without fill. 0; -1 for a null pointer or a size of 0 or below.
int YUV400ToBmpMirror(const unsigned char* grey, int width, int height, unsigned char* out);

// Copies the 640 x 480 window around (cx, cy), pushed inside the frame, into out (640 bytes per
// row). The frame must be at least 640 x 480; width is also its row stride. Always 0.
int CropEyeYUV400(int cx, int cy, int width, int height, const unsigned char* frame,
                  unsigned char* out);
// Crops each detected eye around its box centre into its image (eye 0 or eye 1) and sets its
// presence byte to 1; never clears one. Only eye_num 1 or 2 produce anything. Always 0.
int CropEyeFromYuv(int width, int height, const T_KvEyeOutput* eyes, const unsigned char* frame,
                   unsigned char* eye0_img, unsigned char* eye1_img, uint8_t* eye0_valid,
                   uint8_t* eye1_valid);
