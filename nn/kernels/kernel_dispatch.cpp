// The choice of kernel set by what the CPU offers, made once per process.
#include "kernels/kernel_set.h"

namespace ncnn {
namespace kernels {

#if defined(TOLVANE_NN_X86_KERNELS)
const KernelSet& x86_avx2_kernel_table();
const KernelSet& x86_avx512_kernel_table();

const KernelSet* x86_avx2_kernels() {
    static const bool usable = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return usable ? &x86_avx2_kernel_table() : nullptr;
}

const KernelSet* x86_avx512_kernels() {
    // The 512-bit build is also compiled for AVX2 and FMA, which every AVX-512 CPU has.
    static const bool usable = __builtin_cpu_supports("avx512f") &&
                               __builtin_cpu_supports("avx512dq") &&
                               __builtin_cpu_supports("avx512vl") && x86_avx2_kernels();
    return usable ? &x86_avx512_kernel_table() : nullptr;
}
#else
const KernelSet* x86_avx2_kernels() { return nullptr; }
const KernelSet* x86_avx512_kernels() { return nullptr; }
#endif

const KernelSet& active_kernels() {
    static const KernelSet& set = x86_avx512_kernels() ? *x86_avx512_kernels()
                                  : x86_avx2_kernels() ? *x86_avx2_kernels()
                                                       : generic_kernels();
    return set;
}

}  // namespace kernels
}  // namespace ncnn
