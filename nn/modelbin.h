// Reading one layer's weight arrays from ncnn's weight blob, with the storage flags converted
// to fp32.
#pragma once

#include "ncnn/mat.h"
#include "paramdict.h"

namespace ncnn {

class ModelBin {
  public:
    explicit ModelBin(BlobReader& r) : m_r(r) {}

    enum Type { kTagged = 0, kRaw = 1 };
    // n floats as a 1-D Mat. kTagged: a flag word first (fp32, fp16 or the 8-bit codebook; int8
    // storage is refused); kRaw: n plain floats. Returns an empty Mat on a truncated blob, an
    // unknown or refused flag, n <= 0, or a failed allocation.
    Mat load(int n, Type type);

    // A layer's weights as ncnn stores them: weight_size tagged floats, then, with bias_term,
    // bias_size raw floats. 0, or -1 when either array cannot be read.
    int load_weights(int weight_size, bool bias_term, int bias_size, Mat& weight_data,
                     Mat& bias_data);

  private:
    BlobReader& m_r;
};

// IEEE half to float, exact for subnormals, infinities and NaN.
float half_to_float(unsigned short h);

}  // namespace ncnn
