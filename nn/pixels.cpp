// Pixel import, mean/normalise and the float bilinear resize.
#include "ncnn/mat.h"

namespace ncnn {

Mat Mat::from_pixels(const unsigned char* pixels, int type, int w, int h) {
    return from_pixels(pixels, type, w, h, w);
}
Mat Mat::from_pixels(const unsigned char*, int, int, int, int) { return Mat(); }
void Mat::substract_mean_normalize(const float*, const float*) {}
void resize_bilinear(const Mat&, Mat& dst, int, int, const Option&) { dst.release(); }

}  // namespace ncnn
