// tolvane-eval run as a person runs it, as a process of its own, on small files made here:
// images that lie about their size, outputs that cannot be written, manifests with repeated rows,
// sets without templates or without genuine pairs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <sstream>
#include <string>
#include <vector>

// The test's own environment, passed unchanged to each spawned program.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Outcome of one run: its exit code or signal, and its full standard output and error.
struct ToolRun {
    int exit_code = -1;  // -1 when the tool died of a signal
    int signal = 0;
    std::string out, err;
};

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteAll(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Runs program with args, its standard output and error caught in files beside the test's data.
ToolRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                   const fs::path& scratch) {
    // Both files are truncated on each run, so they hold only this run's output; runs within one
    // test share them.
    const fs::path out = scratch / "stdout.txt", err = scratch / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The opens take place in the child, making its descriptors 1 and 2 these files.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawn takes non-const char pointers; the strings outlive the call, and argv ends with
    // a null pointer.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    ToolRun o;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns an error number rather than setting errno; on failure exit_code stays -1
    // and signal 0.
    if (spawned != 0) {
        o.err = "cannot start " + program;
        return o;
    }
    int status = 0;
    // Waits for the child to end, and only then are the output files read, so they are complete.
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) o.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) o.signal = WTERMSIG(status);
    o.out = ReadAll(out);
    o.err = ReadAll(err);
    return o;
}

// Most significant byte first, as PNG and JPEG store numbers.
void Put32Big(std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
}
// Least significant byte first, as BMP stores numbers.
void Put32Little(std::string& s, uint32_t v) {
    for (int shift = 0; shift <= 24; shift += 8) s += static_cast<char>((v >> shift) & 0xFF);
}
void Put16Big(std::string& s, uint16_t v) {
    s += static_cast<char>(v >> 8);
    s += static_cast<char>(v & 0xFF);
}

// Bitwise CRC over the bytes, stored after each PNG chunk; 0u - (crc & 1u) is all ones when the
// low bit is set, so the constant is XORed in only then, with no branch.
uint32_t Crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG chunk: data length, type, data, then the CRC of type and data.
std::string PngChunk(const std::string& type, const std::string& data) {
    std::string c;
    Put32Big(c, static_cast<uint32_t>(data.size()));
    c += type + data;
    Put32Big(c, Crc32(type + data));
    return c;
}

// A PNG whose header, with valid checksums, states width x height of 8-bit grey; its image data
// is a zlib stream of a few zero bytes, far too little for that size.
std::string PngClaiming(uint32_t width, uint32_t height) {
    // The IHDR data is 13 bytes: width and height, then the five bytes after them; with the 8-byte
    // signature, the header chunk ends at byte 33.
    std::string ihdr;
    Put32Big(ihdr, width);
    Put32Big(ihdr, height);
    ihdr += std::string("\x08\x00\x00\x00\x00", 5);
    const std::string idat("\x78\x9c\x63\x60\x60\x60\x00\x00\x00\x04\x00\x01", 12);
    return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) + PngChunk("IDAT", idat) +
           PngChunk("IEND", "");
}

// A BMP file and info header for an 8-bit image of width x height (negative: top-down), with
// no pixels behind it.
std::string BmpClaiming(int32_t width, int32_t height) {
    // The file is 54 bytes, exactly its two headers, and states that pixels start at byte 54,
    // where the file ends.
    std::string b = "BM";
    Put32Little(b, 54);
    Put32Little(b, 0);
    Put32Little(b, 54);
    Put32Little(b, 40);
    // A negative height is kept as its two's-complement bits.
    Put32Little(b, static_cast<uint32_t>(width));
    Put32Little(b, static_cast<uint32_t>(height));
    b += std::string("\x01\x00\x08\x00", 4);
    b += std::string(24, '\0');
    return b;
}

// A JPEG start, an application segment to be skipped, then a baseline frame header.
std::string JpegClaiming(uint16_t width, uint16_t height) {
    // Each segment length counts its own two bytes plus its data; the frame header gives height
    // before width, and no tables or scan follow.
    std::string j("\xFF\xD8\xFF\xE0", 4);
    Put16Big(j, 16);
    j += std::string("JFIF\0\x01\x01\x00\x00\x01\x00\x01\x00\x00", 14);
    j += std::string("\xFF\xC0", 2);
    Put16Big(j, 11);
    j += '\x08';
    Put16Big(j, height);
    Put16Big(j, width);
    j += std::string("\x01\x01\x11\x00", 4);
    return j;
}

class EvalTool : public ::testing::Test {
  protected:
    // Eight usable synthetic eyes: subjects 1 and 2, eyes 0 and 1, samples 0 and 1.
    static void SetUpTestSuite() {
        // mkdtemp fills in the X's in place, so pattern then holds the folder's name.
        char pattern[] = "/tmp/tolvane-eval-eyes-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        s_eyes = pattern;
        // Draws the eyes once for the whole suite; the tests only read them.
        const ToolRun made = RunProgram(TOLVANE_SYNTH_TOOL,
                                        {"--out", s_eyes.string(), "--subjects", "2", "--samples",
                                         "2", "--usable", "--threads", "1"},
                                        s_eyes);
        ASSERT_EQ(made.exit_code, 0) << made.err;
    }
    // Errors are caught in ec, so a failed removal does not fail the suite.
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(s_eyes, ec);
    }
    // A fresh folder for each test, so files such as out.tpl never carry over from another test.
    void SetUp() override {
        char pattern[] = "/tmp/tolvane-eval-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    // Path the synthesis tool gives a sample; Eye(1, 0, 0) is eyes/s000001_e0_n0000.png under the
    // suite's folder.
    static std::string Eye(int subject, int eye, int sample) {
        char name[64];
        std::snprintf(name, sizeof(name), "eyes/s%06d_e%d_n%04d.png", subject, eye, sample);
        return (s_eyes / name).string();
    }
    ToolRun Eval(const std::vector<std::string>& args) {
        return RunProgram(TOLVANE_EVAL, args, m_dir);
    }
    // A manifest of (path, subject, eye, sample) rows in the test's folder.
    std::string Manifest(const std::vector<std::vector<std::string>>& rows) {
        std::string text = "path,subject,eye,sample\n";
        // Each row must hold four fields; the file is rewritten on every call, so a test has one
        // manifest at a time.
        for (const auto& r : rows) text += r[0] + "," + r[1] + "," + r[2] + "," + r[3] + "\n";
        const fs::path path = m_dir / "manifest.csv";
        WriteAll(path, text);
        return path.string();
    }
    std::string File(const std::string& name, const std::string& bytes) {
        WriteAll(m_dir / name, bytes);
        return (m_dir / name).string();
    }

    static fs::path s_eyes;
    fs::path m_dir;
};

fs::path EvalTool::s_eyes;

// True when part occurs anywhere in text.
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(EvalTool, ExtractRefusesAnImageOfAnotherSizeOrFormatFromItsHeader) {
    const std::string wrong = "; the engine takes 640 x 480 eye images";
    // A real PNG one column too wide, read by the wide.png row below.
    cv::imwrite((m_dir / "wide.png").string(), cv::Mat(480, 641, CV_8UC1, cv::Scalar(90)));
    // good_header cut at 33 bytes keeps the signature and the whole IHDR chunk but no image data;
    // cut at 20 bytes, it stops after the width.
    const std::string good_header = PngClaiming(640, 480);
    struct Row {
        const char* what;
        std::string name, bytes;  // no bytes: the file is left as it is (or missing)
        std::string said;
    } rows[] = {
        {"PNG claiming 40000 x 40000", "big.png", PngClaiming(40000, 40000),
         "is 40000 x 40000" + wrong},
        {"BMP claiming 40000 x 40000", "big.bmp", BmpClaiming(40000, 40000),
         "is 40000 x 40000" + wrong},
        {"JPEG claiming 30000 x 30000", "big.jpg", JpegClaiming(30000, 30000),
         "is 30000 x 30000" + wrong},
        {"PNG of 641 x 480", "wide.png", "", "is 641 x 480" + wrong},
        {"top-down BMP of 640 x 480 without pixels", "empty.bmp", BmpClaiming(640, -480),
         "cannot read image"},
        {"PNG of 640 x 480 without its image data", "cut.png", good_header.substr(0, 33),
         "cannot read image"},
        {"PNG cut inside its header", "short.png", good_header.substr(0, 20),
         "its header is cut short or broken"},
        {"text", "notes.png", "path,subject\n", "is not a PNG, BMP or JPEG file"},
        {"missing file", "absent.png", "", "is missing"},
    };
    // Every row must fail with exit code 1 rather than a signal, name the image and the reason,
    // and leave no template behind.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string image = (m_dir / r.name).string();
        // Rows without bytes use the file as it stands: wide.png written above, absent.png never
        // made.
        if (!r.bytes.empty()) File(r.name, r.bytes);
        const fs::path tpl = m_dir / "out.tpl";
        const ToolRun o = Eval({"extract", image, tpl.string()});
        EXPECT_EQ(o.signal, 0);
        EXPECT_EQ(o.exit_code, 1);
        EXPECT_TRUE(Has(o.err, image)) << o.err;
        EXPECT_TRUE(Has(o.err, r.said)) << o.err;
        EXPECT_FALSE(fs::exists(tpl));
    }
}

// The header reader must let every real eye image through: the same eye in each format the
// tool reads, as OpenCV writes them (a JPEG's frame header comes after its tables).
TEST_F(EvalTool, ExtractReadsAnEyeImageInEachFormat) {
    // A drawn eye, written below in each format with OpenCV.
    const cv::Mat eye = cv::imread(Eye(1, 0, 0), cv::IMREAD_GRAYSCALE);
    ASSERT_EQ(eye.size(), cv::Size(640, 480));
    struct Row {
        const char* name;
        std::vector<int> params;
    } rows[] = {
        {"eye.png", {}},
        {"eye.bmp", {}},
        {"eye.jpg", {cv::IMWRITE_JPEG_QUALITY, 95}},
        {"progressive.jpg", {cv::IMWRITE_JPEG_QUALITY, 95, cv::IMWRITE_JPEG_PROGRESSIVE, 1}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string image = (m_dir / r.name).string();
        ASSERT_TRUE(cv::imwrite(image, eye, r.params));
        const fs::path tpl = m_dir / "eye.tpl";
        const ToolRun o = Eval({"extract", image, tpl.string()});
        EXPECT_EQ(o.exit_code, 0) << o.err;
        EXPECT_TRUE(Has(o.out, "result=")) << o.out;
        // A template is 3690 bytes whatever format the image came in.
        EXPECT_EQ(fs::file_size(tpl), 3690u);
    }
}

TEST_F(EvalTool, RunReportsAnUnreadableRowAndGoesOn) {
    // An image whose header claims 40000 x 40000 sits between two good eyes.
    const std::string big = File("big.png", PngClaiming(40000, 40000));
    const fs::path out = m_dir / "out";
    const ToolRun o = Eval(
        {"run",
         Manifest(
             {{Eye(1, 0, 0), "1", "0", "0"}, {big, "1", "0", "1"}, {Eye(1, 0, 1), "1", "0", "2"}}),
         "--out", out.string()});
    EXPECT_EQ(o.signal, 0);
    // One bad row does not fail the run: it is reported on standard error and the run still exits
    // with 0.
    ASSERT_EQ(o.exit_code, 0) << o.err;
    EXPECT_TRUE(Has(o.err, "image " + big + " is 40000 x 40000")) << o.err;
    EXPECT_TRUE(Has(o.out, "\"images\": 3,")) << o.out;
    const std::string images = ReadAll(out / "images.csv");
    // The refused image still gets its row in images.csv.
    EXPECT_TRUE(Has(images, big + ",1,0,1,-1,0,0\n")) << images;
    for (const char* name : {"scores.csv", "histogram.png", "det.png"}) {
        EXPECT_TRUE(fs::exists(out / name)) << name;
    }
}

TEST_F(EvalTool, RunRefusesOutputsItCannotWrite) {
    const std::string manifest =
        Manifest({{Eye(1, 0, 0), "1", "0", "0"}, {Eye(1, 0, 1), "1", "0", "1"}});
    struct Row {
        const char* what;
        std::string blocked;  // a folder made where the tool writes this file; empty: none
        bool out_is_file;
        std::string said;
    } rows[] = {
        {"--out names a file", "", true, "is a file, not a folder"},
        {"images.csv is a folder", "images.csv", false, "cannot write"},
        {"scores.csv is a folder", "scores.csv", false, "cannot write"},
        {"histogram.png is a folder", "histogram.png", false, "cannot write"},
        {"det.png is a folder", "det.png", false, "cannot write"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row writes to its own folder, such as out-file or out-images.csv, so the rows do
        // not affect one another.
        const fs::path out =
            m_dir / (std::string("out-") + (r.blocked.empty() ? "file" : r.blocked));
        if (r.out_is_file) WriteAll(out, "not a folder\n");
        // A folder where the tool would write a file makes that write fail.
        if (!r.blocked.empty()) fs::create_directories(out / r.blocked);
        const ToolRun o = Eval({"run", manifest, "--out", out.string()});
        EXPECT_EQ(o.signal, 0);
        EXPECT_EQ(o.exit_code, 1);
        EXPECT_TRUE(Has(o.err, r.said)) << o.err;
        // The error names the blocked path: the --out file itself, or the folder standing in place
        // of the output file.
        EXPECT_TRUE(Has(o.err, (r.blocked.empty() ? out : out / r.blocked).string())) << o.err;
        EXPECT_EQ(o.out, "") << "figures printed although their files were not written";
    }
}

// A run whose images all fail prints its figures with null rates and fails.
TEST_F(EvalTool, RunWithoutATemplateFailsAndHasNoRates) {
    // A uniform grey image of the right size, which the test expects to give no template.
    cv::imwrite((m_dir / "blank.png").string(), cv::Mat(480, 640, CV_8UC1, cv::Scalar(128)));
    const ToolRun o = Eval({"run",
                            Manifest({{(m_dir / "blank.png").string(), "1", "0", "0"},
                                      {File("big.png", PngClaiming(40000, 40000)), "1", "0", "1"}}),
                            "--out", (m_dir / "out").string()});
    EXPECT_EQ(o.signal, 0);
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_TRUE(Has(o.err, "no image gave a template")) << o.err;
    // No templates, an fte of 1, and every rate and impostor figure printed as null.
    for (const char* part :
         {"\"templates\": 0,", "\"fte\": 1.000000", "\"genuine\": 0,", "\"fnmr_at_0.6\": null",
          "\"fmr_at_0.6\": null", "\"eer\": null", "\"fnmr_at_fmr_1e-4\": null",
          "\"impostor_mean\": null", "\"dof\": null"}) {
        EXPECT_TRUE(Has(o.out, part)) << part << " in " << o.out;
    }
}

TEST_F(EvalTool, RunWithoutGenuinePairsHasNoFalseNonMatchRate) {
    // Two subjects with one image each: one impostor pair and no genuine pair.
    const ToolRun o =
        Eval({"run", Manifest({{Eye(1, 0, 0), "1", "0", "0"}, {Eye(2, 0, 0), "2", "0", "0"}}),
              "--out", (m_dir / "out").string()});
    ASSERT_EQ(o.exit_code, 0) << o.err;
    for (const char* part :
         {"\"templates\": 2,", "\"genuine\": 0,", "\"impostor\": 1,", "\"fnmr_at_0.6\": null",
          "\"eer\": null", "\"fnmr_at_fmr_1e-4\": null", "\"dof\": null"}) {
        EXPECT_TRUE(Has(o.out, part)) << part << " in " << o.out;
    }
    // FMR rests on the impostor pair, so it keeps a value.
    EXPECT_FALSE(Has(o.out, "\"fmr_at_0.6\": null")) << o.out;
}

// The same image twice would be a genuine pair of score 1.
TEST_F(EvalTool, RunRefusesARepeatedImageWithItsLineNumber) {
    const std::string eye = Eye(1, 0, 0);
    // The same file reached through a "." path step, so two different strings name one image.
    const std::string again =
        (fs::path(eye).parent_path() / "." / fs::path(eye).filename()).string();
    const fs::path out = m_dir / "out";
    const ToolRun o = Eval(
        {"run",
         Manifest({{eye, "1", "0", "0"}, {Eye(1, 0, 1), "1", "0", "1"}, {again, "1", "0", "2"}}),
         "--out", out.string()});
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_TRUE(Has(o.err, "manifest line 4 names the image of line 2 again: " + again)) << o.err;
    EXPECT_EQ(o.out, "");
    // The refusal comes before any output: nothing is printed and no --out folder is made.
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(EvalTool, MatchSaysWhatIsWrongWithATemplateFile) {
    // A real template to match the broken files against.
    const ToolRun made = Eval({"extract", Eye(1, 0, 0), (m_dir / "good.tpl").string()});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    fs::create_directories(m_dir / "folder.tpl");
    struct Row {
        std::string name, said;
    } rows[] = {
        {"absent.tpl", "is missing"},
        {"short.tpl", "is shorter than 3690 bytes"},
        {"folder.tpl", "is a folder"},
    };
    // 100 bytes, short of a full template.
    File("short.tpl", std::string(100, 'C'));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = (m_dir / r.name).string();
        const ToolRun o = Eval({"match", (m_dir / "good.tpl").string(), path});
        EXPECT_EQ(o.exit_code, 1);
        EXPECT_TRUE(Has(o.err, "template file " + path + " " + r.said)) << o.err;
    }
    // A template matched with itself scores exactly 1.
    const ToolRun o = Eval({"match", (m_dir / "good.tpl").string(), (m_dir / "good.tpl").string()});
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_TRUE(Has(o.out, "score=1.000000")) << o.out;
}

}  // namespace
