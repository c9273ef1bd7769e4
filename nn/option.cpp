// Defaults of the run-time options.
#include "ncnn/option.h"

namespace ncnn {

Option::Option() : lightmode(true), num_threads(1) {}

}  // namespace ncnn
