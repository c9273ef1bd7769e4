// The kernels for the compiler's baseline instruction set, and the choice of kernel set.
#define KERNEL_VEC_BYTES 16
#define KERNEL_NS generic
#include "kernels/kernel_set.h"
#include "kernels/kernels_impl.inl"

namespace ncnn {
namespace kernels {

const KernelSet& generic_kernels() {
    static const KernelSet set = {generic::sgemm, generic::sgemv, generic::conv2d_direct,
                                  generic::depthwise_conv2d};
    return set;
}

#if defined(TOLVANE_NN_X86_KERNELS)
const KernelSet& x86_avx2_kernel_table();

const KernelSet* x86_avx2_kernels() {
    static const bool usable = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return usable ? &x86_avx2_kernel_table() : nullptr;
}
#else
const KernelSet* x86_avx2_kernels() { return nullptr; }
#endif

const KernelSet& active_kernels() {
    static const KernelSet& set = x86_avx2_kernels() ? *x86_avx2_kernels() : generic_kernels();
    return set;
}

}  // namespace kernels
}  // namespace ncnn
