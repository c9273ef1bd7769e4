// Whether each thread keeps the blocks it frees for its next tensors (nn/mat.cpp). Off under the
// address sanitizer, so that it still sees every use after free.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define TOLVANE_NN_BLOCK_CACHE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVANE_NN_BLOCK_CACHE 0
#endif
#endif
#ifndef TOLVANE_NN_BLOCK_CACHE
#define TOLVANE_NN_BLOCK_CACHE 1
#endif
