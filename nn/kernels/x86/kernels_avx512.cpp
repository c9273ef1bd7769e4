// The kernels built for AVX-512 (compiled with -mavx512f and its companions, on x86-64 only;
// the caller checks the CPU before using the table).
#define KERNEL_VEC_BYTES 64
#define KERNEL_NS avx512
#include "kernels/kernel_set.h"
#include "kernels/kernels_impl.inl"

// After the matrix kernels, whose vector type and stores it uses.
#include "kernels/depthwise_impl.inl"

namespace ncnn {
namespace kernels {

const KernelSet& x86_avx512_kernel_table() {
    static const KernelSet set = {"avx512",
                                  avx512::kNR,
                                  avx512::sgemm,
                                  avx512::sgemv,
                                  avx512::sgemv_in_order,
                                  avx512::conv2d_direct,
                                  avx512::conv2d_narrow,
                                  avx512::depthwise_conv2d};
    return set;
}

}  // namespace kernels
}  // namespace ncnn
