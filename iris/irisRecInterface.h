// The engine facade: owns the extractor (segmentation, normalisation, encoding) and the matcher,
// writes the template header and tail and folds the engine's failure codes into few.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>

#include "encodeCg.h"
#include "irisCompare.h"
#include "segOsiris.h"

namespace qzIrisAlg {

// Segmentation, normalisation and encoding of one eye image.
class IrisFeature {
  public:
    // Loads the networks, kernels and application points; -3 when a step fails, else 0.
    int Init();
    // 0 with the payload written into feature (1 x 3624 CV_8U), or the segmentation's code.
    int Run(const cv::Mat& image, unsigned char mode, int threshold, int* quality,
            cv::Mat& feature) const;

  private:
    SegOsiris m_seg;
    EncodeCg m_encoder;
};

// Writes the reset template: all zero but "C", "R" and the body length 3674.
void resetOutput(uint8_t* feature);

class IrisRec {
  public:
    IrisRec() = default;
    ~IrisRec();
    IrisRec(const IrisRec&) = delete;
    IrisRec& operator=(const IrisRec&) = delete;

    // 0 with the extractor stored; -1 out of memory, -3 initialisation failed (nothing stored).
    int InitFeatureExtract();
    // 0 with the matcher stored; -1 out of memory, -3 initialisation failed.
    int InitFeatureMatch();
    // -2 for a null pointer; else writes the template length (3690) and returns 0.
    int GetFeatureLength(int* length) const;
    // 0 (valid template), -2 (no template pointer, no image or no extractor: the slot holds
    // the reset template) or -4 (the image was refused: failed template).
    int FeatureExtract(uint8_t mode, uint8_t reserved, const uint8_t* image, uint8_t* feature,
                       int* quality, int threshold) const;
    // 0 with the score; -2 for a null template or no matcher; -4 when the templates are not
    // comparable (a body length of 0 or two different ones). The score is 0 unless 0 is returned.
    int FeatureMatch(const uint8_t* a, const uint8_t* b, float* score) const;

  private:
    IrisFeature* extractor = nullptr;
    IrisCompare* matcher = nullptr;
};

}  // namespace qzIrisAlg
