// The cascade with the compiled-in networks: loading, the first network's score maps over the
// pyramid, and whole detections of synthetic people through the flat interface, also from
// several threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "embedded_models.h"
#include "eye_detect_wrap.h"
#include "eye_frames.h"
#include "mtcnn.h"
#include "synth.h"

namespace {

// Each of the six compiled-in sizes must be nonzero, so one empty parameter or weight blob for any
// of the three networks stops every test below at its first assertion.
bool BlobsPresent() {
    return pnet_param_bin_size && pnet_bin_size && rnet_param_bin_size && rnet_bin_size &&
           onet_param_bin_size && onet_bin_size;
}

// ASSERT_TRUE returns from the enclosing function, so this macro only stops a test when it is
// written directly in the TEST body, as it is everywhere here.
#define ASSERT_BLOBS() ASSERT_TRUE(BlobsPresent()) << "the eye cascade's blobs are not compiled in"

TEST(MtcnnModels, LoadsOnlyWhenAllSixBlobsLoad) {
    ASSERT_BLOBS();
    MtcnnDetector ok;
    ASSERT_EQ(ok.CreateNetColor(), 0);
    EXPECT_EQ(ok.cell_size, 20);

    // Each pass halves one blob's size and leaves the other five whole, so each -1 from
    // CreateNetColor comes from that single truncated blob.
    for (int broken = 0; broken < 6; ++broken) {
        SCOPED_TRACE(broken);
        MtcnnBlobs blobs = MtcnnBlobs::Embedded();
        MtcnnBlobs::Blob* all[] = {&blobs.pnet_param, &blobs.pnet_model, &blobs.rnet_param,
                                   &blobs.rnet_model, &blobs.onet_param, &blobs.onet_model};
        all[broken]->size /= 2;  // a truncated blob
        MtcnnDetector d;
        EXPECT_EQ(d.CreateNetColor(blobs), -1);
    }
}

// 320 x 359 with a minimum size of 51 is the detection image that a 3280 x 1840 frame is given; on
// the first level (scale about 0.392, 125 x 140) the score map is (125 - 20) / 4 + 1 = 27 wide and
// 31 high.
TEST(MtcnnModels, ScoreMapsOverThePyramid) {
    ASSERT_BLOBS();
    MtcnnDetector d;
    ASSERT_EQ(d.CreateNetColor(), 0);
    d.SetMinDetSize(51);
    std::vector<char> pixels = MakeEyeFrame(320, 359);
    minicv::Mat img;
    img.data = reinterpret_cast<uint8_t*>(pixels.data());
    img.rows = 359;
    img.cols = 320;
    img.channels = 1;
    for (double s : d.PyramidScales(img.rows, img.cols)) {
        SCOPED_TRACE(s);
        const int w = static_cast<int>(s * img.cols), h = static_cast<int>(s * img.rows);
        minicv::Mat level;
        minicv::resize(img, level, minicv::Size(w, h));
        // The grey level becomes three equal channels, and the detector's own mean 127.5 and norm
        // 0.0078431 map 0 to -1.0 and 255 to 1.0.
        ncnn::Mat in = ncnn::Mat::from_pixels(level.data, ncnn::Mat::PIXEL_GRAY2BGR, w, h);
        in.substract_mean_normalize(d.mean_vals, d.norm_vals);
        ncnn::Extractor ex = d.Pnet.create_extractor();
        ex.input(0, in);
        ncnn::Mat score, location;
        // Blob 12 holds the score map and blob 13 the four regression channels.
        ASSERT_EQ(ex.extract(12, score), 0);
        ASSERT_EQ(ex.extract(13, location), 0);
        EXPECT_EQ(score.w, (w - 20) / 4 + 1);
        EXPECT_EQ(score.h, (h - 20) / 4 + 1);
        EXPECT_EQ(score.c, 1);
        EXPECT_EQ(location.c, 4);
        // Only the first channel's w * h cells are checked; each is a probability in [0, 1].
        for (size_t i = 0; i < static_cast<size_t>(score.w * score.h); ++i) {
            ASSERT_GE(score[i], 0.f);
            ASSERT_LE(score[i], 1.f);
        }
    }
}

void ExpectSaneOutput(const T_KvEyeOutput& out, int width, int height) {
    ASSERT_GE(out.eye_num, 0);
    ASSERT_LE(out.eye_num, 2);
    for (int e = 0; e < 2; ++e) {
        const T_KvEyeBox& b = out.eye_box[e];
        if (e >= out.eye_num) {
            // Unused slots must be all zero; the OR of the four corners is 0 only when each of
            // them is.
            EXPECT_EQ(b.x1 | b.y1 | b.x2 | b.y2, 0);
            continue;
        }
        EXPECT_GE(b.x1, 0);
        EXPECT_LE(b.x2, width);
        EXPECT_GE(b.y1, 0);
        EXPECT_LE(b.y2, height);
        EXPECT_LE(b.x1, b.x2);
        EXPECT_LE(b.y1, b.y2);
    }
    if (out.eye_num == 2) {
        // With two eyes the boxes come ordered by x1, the left one first.
        EXPECT_LE(out.eye_box[0].x1, out.eye_box[1].x1);
    }
}

// A camera frame of a synthetic person with both eyes open, from the first of a run of seeds.
tolvane::synth::FrameSample OpenEyedPerson(uint64_t seed, uint32_t person) {
    // Tries seeds upward from the given one and returns the first frame showing a person with both
    // eyes present and open.
    for (;; ++seed) {
        tolvane::synth::FrameSample f =
            tolvane::synth::RenderFrame(seed, person, tolvane::synth::FrameParams(), false);
        const auto& eyes = f.truth.eyes;
        if (f.truth.has_person && eyes[0].has_eye && eyes[1].has_eye && !eyes[0].closed &&
            !eyes[1].closed)
            return f;
    }
}

// Distance from a point to the nearest centre of the boxes found; huge when none.
double NearestBox(const T_KvEyeOutput& out, double x, double y) {
    // The 1e9 start makes a frame with no boxes fail the 15-pixel check; i < 2 keeps reads inside
    // eye_box even if eye_num were larger.
    double best = 1e9;
    for (int i = 0; i < out.eye_num && i < 2; ++i) {
        best = std::min(best, std::hypot((out.eye_box[i].x1 + out.eye_box[i].x2) / 2.0 - x,
                                         (out.eye_box[i].y1 + out.eye_box[i].y2) / 2.0 - y));
    }
    return best;
}

// Both eyes of each person are found, each box centred within 15 pixels of its iris (a box is
// some 200 pixels wide); a frame without a person gives none.
TEST(EyeDetectModels, FindsBothEyesOfSyntheticPeople) {
    ASSERT_BLOBS();
    ASSERT_EQ(EyeDetectInit(), 0);
    for (uint32_t person = 1; person <= 3; ++person) {
        SCOPED_TRACE(person);
        // The people use seeds from 7110, 7120 and 7130 onward.
        tolvane::synth::FrameSample f = OpenEyedPerson(7100 + 10 * person, person);
        T_KvEyeOutput out{};
        ASSERT_EQ(
            EyeDetect(f.image.cols, f.image.rows, reinterpret_cast<char*>(f.image.data), &out), 0);
        ExpectSaneOutput(out, f.image.cols, f.image.rows);
        EXPECT_EQ(out.eye_num, 2);
        for (const auto& eye : f.truth.eyes)
            EXPECT_LE(NearestBox(out, eye.iris.x, eye.iris.y), 15.0);
    }
    tolvane::synth::FrameParams nobody;
    // Person 0, in the parameters and as the argument, renders a frame with nobody in it.
    nobody.person = 0;
    tolvane::synth::FrameSample empty = tolvane::synth::RenderFrame(7200, 0, nobody, false);
    T_KvEyeOutput out{};
    ASSERT_EQ(EyeDetect(empty.image.cols, empty.image.rows,
                        reinterpret_cast<char*>(empty.image.data), &out),
              0);
    EXPECT_EQ(out.eye_num, 0);
}

TEST(EyeDetectModels, WholeFrameFromSeveralThreads) {
    ASSERT_BLOBS();
    ASSERT_EQ(EyeDetectInit(), 0);
    tolvane::synth::FrameSample person = OpenEyedPerson(7300, 4);
    const int w = person.image.cols, h = person.image.rows;
    std::vector<char> frame(person.image.data, person.image.data + static_cast<size_t>(w) * h);
    // The single-threaded result is the reference that every threaded result must match byte for
    // byte, the unused slots included.
    T_KvEyeOutput first;
    ASSERT_EQ(EyeDetect(w, h, frame.data(), &first), 0);
    ExpectSaneOutput(first, w, h);
    ASSERT_EQ(first.eye_num, 2);

    // Callers on several threads are served one at a time and get the same answer.
    std::vector<std::thread> threads;
    std::vector<T_KvEyeOutput> results(4);
    // -100 is never a return code of EyeDetect, so a thread that never stored its result fails the
    // check below.
    std::vector<int> codes(4, -100);
    for (int t = 0; t < 4; ++t) {
        // Each thread writes only its own slot t and reads the shared frame, so threads never
        // write the same element.
        threads.emplace_back([&, t] { codes[t] = EyeDetect(w, h, frame.data(), &results[t]); });
    }
    for (auto& t : threads) t.join();
    for (int t = 0; t < 4; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(codes[t], 0);
        EXPECT_EQ(std::memcmp(&results[t], &first, sizeof(first)), 0);
    }
}

}  // namespace
