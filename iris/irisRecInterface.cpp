// The engine facade: template header and tail, result folding, the quality threshold.
#include "irisRecInterface.h"

#include <cstring>
#include <new>

#include "irisNormalize.h"
#include "irisQuality.h"
#include "irisTemplate.h"

namespace qzIrisAlg {

namespace {
// Header fields of a template: kind, status and the big-endian body length.
constexpr int kKindOffset = 0;
constexpr int kStatusOffset = 4;
// The body length sits in bytes 14 and 15, high byte first, so 3674 is stored as 0x0E, 0x5A.
constexpr int kBodyLenOffset = 14;

// Example: 0x0E, 0x5A gives 14 * 256 + 90 = 3674.
int BodyLength(const uint8_t* t) { return (t[kBodyLenOffset] << 8) | t[kBodyLenOffset + 1]; }

void SetBodyLength(uint8_t* t, int length) {
    t[kBodyLenOffset] = static_cast<uint8_t>(length >> 8);
    t[kBodyLenOffset + 1] = static_cast<uint8_t>(length & 0xFF);
}
}  // namespace

int IrisFeature::Init() {
    // Either part failing gives -3, and the encoder is not started when segmentation fails.
    if (m_seg.Init() != 0) return -3;
    if (m_encoder.Init() != 0) return -3;
    return 0;
}

int IrisFeature::Run(const cv::Mat& image, unsigned char mode, int threshold, int* quality,
                     cv::Mat& feature) const {
    cv::Mat norm_image(NORM_IRIS_HEIGHT, NORM_IRIS_WIDTH, CV_8UC1, cv::Scalar(0));
    cv::Mat norm_mask(NORM_IRIS_HEIGHT, NORM_IRIS_WIDTH, CV_8UC1, cv::Scalar(0));
    // The feature is reallocated only when it is not already a continuous 1 by FEATURE_PAYLOAD_LEN
    // byte row. Continuity matters because FeatureExtract copies payload.data as one block.
    if (!(feature.rows == 1 && feature.cols == FEATURE_PAYLOAD_LEN && feature.type() == CV_8UC1 &&
          feature.isContinuous())) {
        feature.create(1, FEATURE_PAYLOAD_LEN, CV_8UC1);
    }
    const int r = m_seg.Run(image, mode, threshold, norm_image, norm_mask, quality);
    // Encoding runs only when segmentation returns 0. Any other code except kSegLowQuality resets
    // quality to 0; a low-quality refusal keeps the score the segmentation wrote.
    if (r == 0) {
        m_encoder.Run(norm_image, norm_mask, feature);
    } else if (r != kSegLowQuality && quality != nullptr) {
        *quality = 0;
    }
    return r;
}

void resetOutput(uint8_t* feature) {
    // Zeroes all FEATURE_LEN bytes, then writes kind 'C', status 'R' and the full body length
    // 3674.
    std::memset(feature, 0, FEATURE_LEN);
    feature[kKindOffset] = FEATURE_KIND;
    feature[kStatusOffset] = FEATURE_STATUS_NONE;
    SetBodyLength(feature, FEATURE_BODY_LEN);
}

IrisRec::~IrisRec() {
    delete extractor;
    extractor = nullptr;
    delete matcher;
    matcher = nullptr;
}

int IrisRec::InitFeatureExtract() {
    // A second initialisation keeps the extractor already in use.
    if (extractor != nullptr) return 0;
    // The extractor is stored only after Init succeeds, so it never points to a half-started
    // object. A failed allocation returns -1.
    IrisFeature* created = nullptr;
    try {
        created = new IrisFeature;
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (created->Init() != 0) {
        delete created;
        return -3;
    }
    extractor = created;
    return 0;
}

int IrisRec::InitFeatureMatch() {
    if (matcher != nullptr) return 0;
    // Same order as the extractor, but with nothrow new, so a null pointer means out of memory.
    IrisCompare* created = new (std::nothrow) IrisCompare;
    if (created == nullptr) return -1;
    if (created->Init() != 0) {
        delete created;
        return -3;
    }
    matcher = created;
    return 0;
}

int IrisRec::GetFeatureLength(int* length) const {
    if (length == nullptr) return -2;
    *length = FEATURE_LEN;
    return 0;
}

int IrisRec::FeatureExtract(uint8_t mode, uint8_t /*reserved*/, const uint8_t* image,
                            uint8_t* feature, int* quality, int threshold) const {
    if (feature == nullptr) return -2;
    // The slot is reset and quality zeroed before the other checks, so each later return leaves a
    // well-formed template.
    resetOutput(feature);
    if (quality != nullptr) *quality = 0;
    if (image == nullptr || extractor == nullptr) return -2;

    // The engine only reads the eye image; the matrix header just lends it OpenCV's view.
    const cv::Mat eye(IRIS_IMG_HEIGHT, IRIS_IMG_WIDTH, CV_8UC1, const_cast<uint8_t*>(image),
                      IRIS_IMG_WIDTH);
    cv::Mat payload;
    int r = extractor->Run(eye, mode, threshold, quality, payload);
    if (r != 0) {
        // Codes below -4 fold to -4. Body length 0 marks the template as failed, and FeatureMatch
        // then returns -4 for it.
        if (r < -4) r = -4;
        SetBodyLength(feature, 0);
        return r;
    }
    feature[kStatusOffset] = FEATURE_STATUS_CODE;
    std::memcpy(feature + FEATURE_HEADER_LEN, payload.data, FEATURE_PAYLOAD_LEN);
    // The tail copies payload bytes 0..49 from the template itself into bytes 3640..3689, so the
    // payload must be written first.
    std::memcpy(feature + FEATURE_HEADER_LEN + FEATURE_PAYLOAD_LEN, feature + FEATURE_HEADER_LEN,
                FEATURE_TAIL_LEN);
    return 0;
}

int IrisRec::FeatureMatch(const uint8_t* a, const uint8_t* b, float* score) const {
    if (score == nullptr) return -2;
    *score = 0.0f;
    if (a == nullptr || b == nullptr) return -2;
    const int la = BodyLength(a);
    const int lb = BodyLength(b);
    // Checked before the matcher, so a failed template gives -4 even without a matcher. The score
    // stays at the 0 written above.
    if (la == 0 || lb == 0 || la != lb) return -4;
    if (matcher == nullptr) return -2;
    matcher->Run(a + FEATURE_HEADER_LEN, b + FEATURE_HEADER_LEN, FEATURE_PAYLOAD_LEN, score);
    return 0;
}

}  // namespace qzIrisAlg
