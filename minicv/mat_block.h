// Owned pixel blocks of minicv::Mat: layout and allocation, shared by the library's sources.
#pragma once

#include "miniOpencv.h"

namespace minicv {
namespace detail {

// A Mat of rows x cols x channels bytes in a new owned block with a count of 1 (pixels not
// initialised); an empty Mat when the byte count is not positive. Throws std::bad_alloc.
Mat create_owned(int rows, int cols, int channels);

}  // namespace detail
}  // namespace minicv
