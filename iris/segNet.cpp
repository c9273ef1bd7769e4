// The segmentation network: classes every pixel of the iris region as iris or background. The
// driver is made and destroyed here, beside the network it owns.
#include <ncnn/net.h>

#include <opencv2/imgproc.hpp>

#include "embedded_models.h"
#include "segOsiris.h"

namespace qzIrisAlg {

namespace {
constexpr int kSegInputSide = 121;
constexpr int kSegInputBlob = 0;
constexpr int kSegOutputBlob = 127;
constexpr float kMean = 127.5f;
constexpr float kNorm = 0.0078431f;
}  // namespace

struct SegOsiris::SegNetwork {
    ncnn::Net net;
};

SegOsiris::SegOsiris() : m_seg_net(std::make_unique<SegNetwork>()) {}

SegOsiris::~SegOsiris() { ReleaseIrisSegNet(); }

int SegOsiris::InitIrisSegNet() {
    m_seg_net->net.load_param(deepIrisSeg121_param_bin, deepIrisSeg121_param_bin_size);
    m_seg_net->net.load_model(deepIrisSeg121_bin, deepIrisSeg121_bin_size);
    return 0;
}

void SegOsiris::ReleaseIrisSegNet() { m_seg_net->net.clear(); }

int SegOsiris::IrisSegmentDl(const cv::Mat& image, cv::Mat& mask) const {
    cv::Mat small;
    cv::resize(image, small, cv::Size(kSegInputSide, kSegInputSide), 0, 0, cv::INTER_LINEAR);
    if (!small.isContinuous()) small = small.clone();

    ncnn::Mat in =
        ncnn::Mat::from_pixels(small.data, ncnn::Mat::PIXEL_GRAY, kSegInputSide, kSegInputSide);
    const float mean[1] = {kMean};
    const float norm[1] = {kNorm};
    in.substract_mean_normalize(mean, norm);

    ncnn::Mat out;
    {
        ncnn::Extractor ex = m_seg_net->net.create_extractor();
        ex.set_num_threads(1);
        ex.set_light_mode(true);
        ex.input(kSegInputBlob, in);
        ex.extract(kSegOutputBlob, out);
    }
    // Without an output (the network did not load) nothing is classed as iris.
    if (out.empty() || out.c < 2) return 0;

    ncnn::Mat classes;
    ncnn::resize_bilinear(out, classes, image.cols, image.rows);
    if (classes.empty()) return 0;
    const ncnn::Mat background = classes.channel(0);
    const ncnn::Mat iris_class = classes.channel(1);
    for (int y = 0; y < mask.rows; ++y) {
        const float* bg = background.row(y);
        const float* fg = iris_class.row(y);
        unsigned char* m = mask.ptr<unsigned char>(y);
        for (int x = 0; x < mask.cols; ++x) {
            if (bg[x] < fg[x]) m[x] = 255;
        }
    }
    return 0;
}

}  // namespace qzIrisAlg
