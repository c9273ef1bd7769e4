// The acquisition folder's one test seam, never used by the program: fault injection for the
// image thread's three frame buffers.
#pragma once

#include <stddef.h>

struct T_AcquisitionTesting {
    void* (*alloc)(size_t) = nullptr;  // allocates the buffers; null: malloc
    void (*release)(void*) = nullptr;  // releases them; null: free
};

// Puts a copy of seam in force for the image threads that start afterwards (a thread keeps the
// seam it started with); a default-made seam restores malloc and free. Thread-safe.
void AcquisitionSetTesting(const T_AcquisitionTesting& seam);
