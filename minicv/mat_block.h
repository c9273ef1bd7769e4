// Owned pixel blocks of minicv::Mat: layout and allocation, shared by the library's sources.
#ifndef TOLVANE_MINICV_MAT_BLOCK_H
#define TOLVANE_MINICV_MAT_BLOCK_H

#include "miniOpencv.h"

namespace minicv {
namespace detail {

// A Mat of rows x cols x channels bytes in a new owned block with a count of 1 (pixels not
// initialised); an empty Mat when the byte count is not positive. Throws std::bad_alloc.
Mat create_owned(int rows, int cols, int channels);

}  // namespace detail
}  // namespace minicv

#endif  // TOLVANE_MINICV_MAT_BLOCK_H
