// Max pooling over windows clipped to the input: the fast form the layer runs and its plain
// reference.
#pragma once

#include "ncnn/mat.h"

namespace ncnn {
namespace kernels {

struct PoolGeometry {
    int kernel_w = 1, kernel_h = 1;
    int stride_w = 1, stride_h = 1;
    int pad_left = 0, pad_top = 0;  // the window of output (0, 0) starts here, before the input
};

// out (3-D, shaped by the caller, in.c channels) = the maximum of each window, clipped to in;
// a window wholly outside in gives -FLT_MAX. The fast form takes the maximum down the window's
// rows first, as whole vectorised rows, then across; both give the same values (a maximum does
// not depend on the order). It needs a row of scratch memory: -100 when that fails, else 0.
int max_pool(const Mat& in, const PoolGeometry& g, Mat& out);
void max_pool_reference(const Mat& in, const PoolGeometry& g, Mat& out);

}  // namespace kernels
}  // namespace ncnn
