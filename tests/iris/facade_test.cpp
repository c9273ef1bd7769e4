// The engine's flat interface and facade: argument checks, template kinds, result folding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "drawn_eye.h"
#include "irisRecInterface.h"
#include "irisTemplate.h"
#include "iris_recognition_wrap.h"

namespace {

// The image is 8-bit greyscale, one byte per pixel.
constexpr int kImageBytes = IRIS_IMG_WIDTH * IRIS_IMG_HEIGHT;

class EngineFacade : public testing::Test {
  protected:
    // The shared engine is initialised once for the whole suite. EngineOnDrawnEye inherits this
    // setup.
    static void SetUpTestSuite() { ASSERT_EQ(IrisRecInit(), 0); }
};

// Everything in the template except four header bytes must be zero. The body length is stored
// big-endian in bytes 14 and 15, so 0x0E5A is 3674.
void ExpectOnlyHeader(const std::vector<unsigned char>& t, char status, int body_len) {
    std::vector<unsigned char> expected(FEATURE_LEN, 0);
    expected[0] = 'C';
    expected[4] = static_cast<unsigned char>(status);
    expected[14] = static_cast<unsigned char>(body_len >> 8);
    expected[15] = static_cast<unsigned char>(body_len & 0xFF);
    EXPECT_EQ(std::vector<unsigned char>(t.begin(), t.begin() + FEATURE_LEN), expected);
}

// The header marks an accepted template with the 0x0E5A body length. The payload is random, except
// that its mask part is all set.
std::vector<unsigned char> ValidTemplate(unsigned seed) {
    std::vector<unsigned char> t(FEATURE_SLOT_SIZE, 0);
    std::mt19937 rng(seed);
    t[0] = 'C';
    t[4] = 'A';
    t[14] = 0x0E;
    t[15] = 0x5A;
    for (int i = 0; i < FEATURE_PAYLOAD_LEN; ++i) t[FEATURE_HEADER_LEN + i] = rng() & 0xFF;
    std::memset(&t[FEATURE_HEADER_LEN], 0xFF, FEATURE_MASK_LEN);  // every point usable
    // This copy runs after the memset, so the tail repeats the start of the payload, including the
    // all-set mask bytes.
    std::memcpy(&t[FEATURE_HEADER_LEN + FEATURE_PAYLOAD_LEN], &t[FEATURE_HEADER_LEN],
                FEATURE_TAIL_LEN);
    return t;
}

}  // namespace

TEST(EngineFacadeUninitialised, ExtractionGivesTheResetTemplateAndMatchingFails) {
    const qzIrisAlg::IrisRec engine;
    std::vector<unsigned char> image(kImageBytes, 128);
    std::vector<unsigned char> slot(FEATURE_SLOT_SIZE, 0xAB);
    int quality = 55;
    // A call to an engine that was never initialised fails with -2. It still writes a reset
    // template with status 'R' and the full body length.
    EXPECT_EQ(engine.FeatureExtract(0, 0, image.data(), slot.data(), &quality, 10), -2);
    EXPECT_EQ(quality, 0);
    ExpectOnlyHeader(slot, 'R', FEATURE_BODY_LEN);
    EXPECT_EQ(slot[FEATURE_LEN], 0xAB) << "bytes behind the template are never written";

    // A missing image is told the same way; a missing template buffer gets nothing written.
    std::fill(slot.begin(), slot.end(), 0xAB);
    quality = 55;
    EXPECT_EQ(engine.FeatureExtract(0, 0, nullptr, slot.data(), &quality, 10), -2);
    EXPECT_EQ(quality, 0);
    ExpectOnlyHeader(slot, 'R', FEATURE_BODY_LEN);
    quality = 55;
    // With no template buffer, quality stays untouched, unlike the earlier calls.
    EXPECT_EQ(engine.FeatureExtract(0, 0, image.data(), nullptr, &quality, 10), -2);
    EXPECT_EQ(quality, 55);

    const auto a = ValidTemplate(1);
    float score = 0.5f;
    EXPECT_EQ(engine.FeatureMatch(a.data(), a.data(), &score), -2);
    EXPECT_EQ(score, 0.0f);
    int length = 0;
    // The length query needs no initialisation; only a null output pointer is refused.
    EXPECT_EQ(engine.GetFeatureLength(&length), 0);
    EXPECT_EQ(length, FEATURE_LEN);
    EXPECT_EQ(engine.GetFeatureLength(nullptr), -2);
}

TEST_F(EngineFacade, NullArgumentsAreRefusedAndNothingIsWritten) {
    std::vector<unsigned char> image(kImageBytes, 128);
    std::vector<unsigned char> slot(FEATURE_SLOT_SIZE, 0xAB);
    int quality = 55;
    // The flat interface refuses null arguments with -1. This differs from the engine's -2 and
    // leaves quality, the slot and the score as they were.
    EXPECT_EQ(IrisRecGetFeature(nullptr, slot.data(), &quality), -1);
    EXPECT_EQ(IrisRecGetFeature(image.data(), nullptr, &quality), -1);
    EXPECT_EQ(quality, 55);
    EXPECT_EQ(slot[0], 0xAB);

    const auto a = ValidTemplate(2);
    float score = 0.5f;
    EXPECT_EQ(IrisRecMatch(nullptr, a.data(), &score), -1);
    EXPECT_EQ(IrisRecMatch(a.data(), nullptr, &score), -1);
    EXPECT_EQ(IrisRecMatch(a.data(), a.data(), nullptr), -1);
    EXPECT_EQ(score, 0.5f);
}

TEST_F(EngineFacade, ImageWithoutAnIrisGivesTheFailedTemplate) {
    // A flat grey image: no iris box scores above the threshold.
    std::vector<unsigned char> image(kImageBytes, 128);
    for (const bool with_quality : {true, false}) {
        SCOPED_TRACE(with_quality ? "with quality" : "without quality");
        std::vector<unsigned char> slot(FEATURE_SLOT_SIZE, 0xAB);
        int quality = 55;
        EXPECT_EQ(IrisRecGetFeature(image.data(), slot.data(), with_quality ? &quality : nullptr),
                  -4);
        if (with_quality) {
            EXPECT_EQ(quality, 0);
        }
        // A failed detection writes a body length of 0. The uninitialised engine wrote the full
        // body length instead.
        ExpectOnlyHeader(slot, 'R', 0);
    }
}

TEST_F(EngineFacade, MatchingNeedsTwoComparableTemplates) {
    const auto a = ValidTemplate(3);
    float score = 0;
    ASSERT_EQ(IrisRecMatch(a.data(), a.data(), &score), 0);
    EXPECT_FLOAT_EQ(score, 1.0f);

    std::vector<unsigned char> failed(FEATURE_SLOT_SIZE, 0);
    failed[0] = 'C';
    failed[4] = 'R';
    const std::vector<unsigned char> empty_slot(FEATURE_SLOT_SIZE, 0);
    std::vector<unsigned char> other_length = a;
    // This changes only the low byte of the body length, 0x0E5A to 0x0E5B.
    other_length[15] = 0x5B;
    const std::vector<unsigned char>* refused[] = {&failed, &empty_slot, &other_length};
    for (const auto* b : refused) {
        score = 0.5f;
        EXPECT_EQ(IrisRecMatch(a.data(), b->data(), &score), -4);
        EXPECT_EQ(score, 0.0f);
        score = 0.5f;
        EXPECT_EQ(IrisRecMatch(b->data(), a.data(), &score), -4);
        EXPECT_EQ(score, 0.0f);
    }

    // A reset template is comparable; its empty mask scores 0 either way round.
    std::vector<unsigned char> reset(FEATURE_SLOT_SIZE, 0);
    qzIrisAlg::resetOutput(reset.data());
    score = 0.5f;
    EXPECT_EQ(IrisRecMatch(a.data(), reset.data(), &score), 0);
    EXPECT_EQ(score, 0.0f);
    score = 0.5f;
    EXPECT_EQ(IrisRecMatch(reset.data(), a.data(), &score), 0);
    EXPECT_EQ(score, 0.0f);

    // The tail and the slot behind the template never change a score.
    auto b = ValidTemplate(4);
    float before = 0;
    ASSERT_EQ(IrisRecMatch(a.data(), b.data(), &before), 0);
    // This overwrites from byte 3640, where the tail starts, to the end of the slot.
    std::memset(&b[FEATURE_HEADER_LEN + FEATURE_PAYLOAD_LEN], 0x5C, FEATURE_SLOT_SIZE - 3640);
    float after = 0;
    ASSERT_EQ(IrisRecMatch(a.data(), b.data(), &after), 0);
    EXPECT_EQ(before, after);
}

namespace {

// Whole extractions of a drawn eye: the compiled-in networks must find its iris.
const drawn_eye::EyeSpec kDrawnEye{{318, 242}, 110, {322, 245}, 38, 1};

bool IrisBoxNetworkFindsTheIris(const cv::Mat& eye) {
    qzIrisAlg::SSDDetector detector;
    // The detector takes the interface's image size, which the drawn eye shares.
    detector.Init(IRIS_IMG_WIDTH, IRIS_IMG_HEIGHT);
    minicv::Mat wrapped{};
    wrapped.data = eye.data;
    wrapped.rows = eye.rows;
    wrapped.cols = eye.cols;
    wrapped.channels = 1;
    const bool found = !detector.DetectAll(wrapped).empty();
    wrapped.data = nullptr;  // the pixels belong to the caller
    return found;
}

class EngineOnDrawnEye : public EngineFacade {
  protected:
    // Detection is checked first, so a network that misses the drawn eye fails here and not in the
    // extraction tests.
    void SetUp() override {
        eye_ = drawn_eye::DrawEye(kDrawnEye);
        ASSERT_TRUE(IrisBoxNetworkFindsTheIris(eye_))
            << "the compiled-in iris-box network finds no iris in the drawn eye";
    }

    // One extraction through the flat interface into a fresh slot filled with 0xAB.
    std::vector<unsigned char> Extract(int* quality, int expected_result = 0) const {
        std::vector<unsigned char> slot(FEATURE_SLOT_SIZE, 0xAB);
        EXPECT_EQ(IrisRecGetFeature(eye_.data, slot.data(), quality), expected_result);
        return slot;
    }

    cv::Mat eye_;
};

}  // namespace

TEST_F(EngineOnDrawnEye, GoodImageGivesAValidTemplateWithItsQuality) {
    int quality = -1;
    const std::vector<unsigned char> slot = Extract(&quality);
    EXPECT_GE(quality, IRIS_QUALITY_THRESHOLD);
    EXPECT_LE(quality, 100);
    const std::vector<unsigned char> header(slot.begin(), slot.begin() + FEATURE_HEADER_LEN);
    const std::vector<unsigned char> expected_header = {'C', 0, 0, 0, 'A', 0, 0,    0,
                                                        0,   0, 0, 0, 0,   0, 0x0E, 0x5A};
    EXPECT_EQ(header, expected_header);
    // Bytes 3640 up to FEATURE_LEN must repeat the template from byte 16.
    EXPECT_TRUE(std::equal(slot.begin() + 3640, slot.begin() + FEATURE_LEN, slot.begin() + 16))
        << "the tail repeats bytes 16 to 65";
    EXPECT_EQ(slot[FEATURE_LEN], 0xAB) << "bytes behind the template are never written";

    // Without a quality output no gate runs; the template is the same.
    const std::vector<unsigned char> ungated = Extract(nullptr);
    EXPECT_TRUE(std::equal(slot.begin(), slot.begin() + FEATURE_LEN, ungated.begin()));

    float score = 0;
    ASSERT_EQ(IrisRecMatch(slot.data(), ungated.data(), &score), 0);
    EXPECT_FLOAT_EQ(score, 1.0f);
}

TEST_F(EngineOnDrawnEye, AScoreEqualToTheThresholdPassesAndOneBelowFails) {
    int full = -1;
    Extract(&full);
    ASSERT_GE(full, IRIS_QUALITY_THRESHOLD);

    // A separate engine is used so the threshold can be chosen per call, which the flat interface
    // does not allow.
    qzIrisAlg::IrisRec engine;
    ASSERT_EQ(engine.InitFeatureExtract(), 0);
    std::vector<unsigned char> slot(FEATURE_SLOT_SIZE, 0xAB);
    auto extract = [&](int threshold, int* quality) {
        *quality = -1;
        return engine.FeatureExtract(0, 0, eye_.data, slot.data(), quality, threshold);
    };

    // Above every score the fast gate refuses first and reports the fast score.
    int fast = -1;
    // No score passes 101, so the fast gate, which runs first, is the one that fails and reports
    // its score.
    EXPECT_EQ(extract(101, &fast), -4);
    ASSERT_GE(fast, 0);
    ASSERT_LE(fast, 100);
    ExpectOnlyHeader(slot, 'R', 0);

    // Both scores reaching the threshold pass, and the full score is reported.
    const int highest = std::min(fast, full);
    int quality = -1;
    EXPECT_EQ(extract(highest, &quality), 0);
    EXPECT_EQ(quality, full);
    EXPECT_EQ(slot[4], 'A');

    // One more and the lower score fails the gate it meets: the fast one comes first.
    EXPECT_EQ(extract(highest + 1, &quality), -4);
    EXPECT_EQ(quality, fast <= full ? fast : full);
    ExpectOnlyHeader(slot, 'R', 0);
}

TEST_F(EngineOnDrawnEye, ConcurrentExtractionsGiveByteIdenticalTemplates) {
    int quality = -1;
    const std::vector<unsigned char> expected = Extract(&quality);
    constexpr int kThreads = 3;
    constexpr int kRounds = 2;
    std::vector<std::vector<std::vector<unsigned char>>> got(kThreads);
    std::vector<int> qualities(kThreads * kRounds, -1);
    // Results start at 1 and qualities at -1, so a call that never ran cannot look like a success.
    std::vector<int> results(kThreads * kRounds, 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread writes only its own indices and its own row of got, so the vectors need no
        // lock.
        threads.emplace_back([&, t] {
            for (int k = 0; k < kRounds; ++k) {
                std::vector<unsigned char> slot(FEATURE_SLOT_SIZE, 0xAB);
                results[t * kRounds + k] =
                    IrisRecGetFeature(eye_.data, slot.data(), &qualities[t * kRounds + k]);
                got[t].push_back(std::move(slot));
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kRounds; ++k) {
            SCOPED_TRACE(testing::Message() << "thread " << t << " round " << k);
            EXPECT_EQ(results[t * kRounds + k], 0);
            EXPECT_EQ(qualities[t * kRounds + k], quality);
            // The whole slot is compared, including the 0xAB bytes behind the template.
            EXPECT_EQ(got[t][k], expected);
        }
    }
}
