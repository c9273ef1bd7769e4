// The network blobs compiled into the program: ncnn binary parameter blobs (<name>_param_bin) and
// weight blobs (<name>_bin), each 16-byte aligned, with its byte count. A size of 0 means the blob
// file was missing when the program was built; loading such a network fails.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Eye detection cascade: first, second and third stage.
extern const unsigned char pnet_param_bin[];
extern const size_t pnet_param_bin_size;
extern const unsigned char pnet_bin[];
extern const size_t pnet_bin_size;
extern const unsigned char rnet_param_bin[];
extern const size_t rnet_param_bin_size;
extern const unsigned char rnet_bin[];
extern const size_t rnet_bin_size;
extern const unsigned char onet_param_bin[];
extern const size_t onet_param_bin_size;
extern const unsigned char onet_bin[];
extern const size_t onet_bin_size;

// Iris engine: iris-box detector and segmentation network.
extern const unsigned char RFB_Final_onnx_param_bin[];
extern const size_t RFB_Final_onnx_param_bin_size;
extern const unsigned char RFB_Final_onnx_bin[];
extern const size_t RFB_Final_onnx_bin_size;
extern const unsigned char deepIrisSeg121_param_bin[];
extern const size_t deepIrisSeg121_param_bin_size;
extern const unsigned char deepIrisSeg121_bin[];
extern const size_t deepIrisSeg121_bin_size;

#ifdef __cplusplus
}
#endif
