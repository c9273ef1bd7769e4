// The flat interface over the one engine object of the program.
#include "iris_recognition_wrap.h"

#include "irisRecInterface.h"

namespace {
// The engine is created on first use and never destroyed: worker threads may still be in an
// engine call while the process ends, and must never meet a destroyed extractor.
qzIrisAlg::IrisRec& Engine() {
    static qzIrisAlg::IrisRec* engine = new qzIrisAlg::IrisRec;
    return *engine;
}
}  // namespace

// The program's engine object, reached through Engine() so that it outlives every caller.
qzIrisAlg::IrisRec& m_iris_rec = Engine();

extern "C" int IrisRecInit(void) {
    m_iris_rec.InitFeatureExtract();
    m_iris_rec.InitFeatureMatch();
    int length = 0;
    return m_iris_rec.GetFeatureLength(&length);
}

extern "C" int IrisRecGetFeature(const unsigned char* image, unsigned char* feature, int* quality) {
    if (image == nullptr || feature == nullptr) return -1;
    return m_iris_rec.FeatureExtract(0, 0, image, feature, quality, IRIS_QUALITY_THRESHOLD);
}

extern "C" int IrisRecMatch(const unsigned char* a, const unsigned char* b, float* score) {
    if (a == nullptr || b == nullptr || score == nullptr) return -1;
    return m_iris_rec.FeatureMatch(a, b, score);
}
