// A network read from ncnn's binary parameter format and its weight format, and the extractor
// that runs one inference on it.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "ncnn/mat.h"
#include "ncnn/option.h"

namespace ncnn {

class Layer;
class Extractor;

// Load order: load_param, then load_model, then any number of extractors. A loaded Net never
// changes: any number of threads may create and run extractors on one Net at the same time
// without a lock. Loading and clear() must not overlap with anything else on the same Net, and
// the Net must outlive its extractors.
class Net {
  public:
    Net();
    ~Net();
    Net(const Net&) = delete;
    Net& operator=(const Net&) = delete;

    // Options given to every extractor made afterwards (light mode, thread count).
    Option opt;

    // ncnn's binary parameter blob (magic 7767517, layers with blob indices and parameters).
    // Layer types run: Input, Convolution, ConvolutionDepthWise, ReLU, PReLU, Pooling,
    // InnerProduct, Sigmoid, Softmax, Split, Flatten, Concat, Permute, Reshape, BinaryOp, Interp
    // (bilinear). Returns the number of bytes read. A malformed blob (bad magic, unknown layer
    // type, a bottom that no earlier layer makes, blob index out of range, a parameter out of
    // range, or a feature we do not run: quantised or dynamic weights, adaptive pooling, 4-D
    // shapes, nearest or bicubic Interp) clears the net and returns 0, where ncnn returns the
    // bytes it read before the fault. This form trusts the blob to be complete: it cannot see
    // the end of the buffer; use the form with the size for data from outside.
    int load_param(const unsigned char* mem);
    // The same, reading at most size bytes; a truncated blob is a failure. Returns the number of
    // bytes read (> 0), or -1 on any failure (the net is then cleared).
    int load_param(const unsigned char* mem, size_t size);

    // ncnn's weight blob for the loaded parameters. Returns the number of bytes read; a net whose
    // layers have no weights reads 0. Fails when no parameters are loaded, weights are already
    // loaded, or a layer's weights are malformed (int8 storage, the blob ends early);
    // the net is then cleared and 0 comes back. Unlike ncnn, the weights are copied (fp16 and
    // codebook storage converted to fp32), so the buffer need not outlive the Net or be aligned.
    // This form trusts the blob to be complete; use the form with the size for outside data.
    int load_model(const unsigned char* mem);
    // The same, reading at most size bytes; a truncated blob is a failure. Returns the number of
    // bytes read (>= 0), or -1 on any failure (the net is then cleared).
    int load_model(const unsigned char* mem, size_t size);

    // Destroy the layers and weights; the Net is empty again. No extractor may be in use.
    void clear();

    // A new inference on this net, with a copy of opt. Cheap; make one per input.
    Extractor create_extractor() const;

    // Counts of the loaded description (0 when empty).
    int layer_count() const;
    int blob_count() const;

  private:
    friend class Extractor;
    struct Impl;
    std::unique_ptr<Impl> d;
};

// One inference. Owns its blobs; not to be shared between threads (make one per thread).
class Extractor {
  public:
    ~Extractor();
    Extractor(const Extractor& other);
    Extractor(Extractor&& other) noexcept;
    Extractor& operator=(const Extractor& other);
    Extractor& operator=(Extractor&& other) noexcept;

    // Light mode for this extractor (default: the net's opt.lightmode, true). In light mode an
    // intermediate blob is released once its last consumer has run, and in-place layers reuse
    // it; extracting a released blob later runs its producers again (inputs are kept).
    void set_light_mode(bool enable);
    // Kept for compatibility; inference runs on the calling thread.
    void set_num_threads(int num_threads);

    // Feed blob blob_index with in (a shallow reference; in is never modified).
    // Returns 0, or -1 when the index is out of range or in is empty.
    int input(int blob_index, const Mat& in);

    // Compute blob blob_index, running the layers it depends on that have not run yet, and give
    // it in feat (fp32, elempack 1). Returns 0; -1 when the index is out of range, the net is
    // not loaded or a needed input was not given; a layer's own error code (negative) when the
    // shapes reaching it are unusable or its weights are missing.
    int extract(int blob_index, Mat& feat);

  private:
    friend class Net;
    explicit Extractor(const Net* net);
    // Counts one run of layer's bottoms, releasing those no later layer reads (light mode).
    void consume(const Layer& layer);
    // Records layer l's output after it absorbed the layers up to last (see plan_fusions).
    void finish_fused(int l, int last, Mat&& top, std::vector<char>& needed);
    // Runs layer l with the depthwise layer it is planned with, in bands; false (ret 0) when
    // they must run one by one, or on an error (ret).
    bool run_banded(int l, int target, std::vector<char>& needed, int& ret);
    const Net* m_net;
    Option m_opt;
    std::vector<Mat> m_blobs;
    std::vector<int> m_uses_left;  // consumers of each blob that have not run yet (light mode)
    std::vector<char> m_pinned;    // blobs fed by input(): never released
};

}  // namespace ncnn
