// Run-time options of a Net and of each Extractor (the part of ncnn's Option we honour).
#pragma once

namespace ncnn {

class Option {
  public:
    Option();

    // Release every intermediate blob as soon as its last consumer has run, and let in-place
    // layers overwrite their input (after copying it when it is shared). Default true.
    bool lightmode;

    // Thread count asked for. Accepted and kept for compatibility; this runtime runs every
    // inference on the calling thread, so concurrency comes from running several extractors.
    int num_threads;
};

}  // namespace ncnn
