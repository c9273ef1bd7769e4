// Detection of small specular reflections in an eye image and their filling by inpainting.
#pragma once

#include <opencv2/core.hpp>

namespace qzIrisAlg {

// Marks the reflections of image (CV_8UC1): pixels above 180, dilated once with a
// kernelSide x kernelSide ellipse, keeping only 4-connected areas of at most maxArea
// pixels. Writes into output (may be image itself) the image with those pixels filled by
// Telea inpainting of the given radius. Returns the mask (CV_8UC1, 255 = filled).
// Throws cv::Exception for a wrong image type. Re-entrant.
cv::Mat FillWhiteHoles4(cv::Mat const& image, cv::Mat& output, int kernelSide, int radius,
                        int maxArea);

// Fills the 255 pixels of mask (CV_8UC1, image size) by Telea inpainting of the given
// radius; output may be image itself. Throws cv::Exception on a type or size mismatch.
void FillWhiteHoles4WidthMask(cv::Mat const& image, cv::Mat& output, int radius,
                              cv::Mat const& mask);

}  // namespace qzIrisAlg
