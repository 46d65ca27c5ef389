// quillmere pictures and quillmere convert-page, run as a user would.
#include "pages_fixture.h"

#include "sample/sample_pages.h"
#include "langexport/langexport_pictures.h"
#include "langexport/langexport_psxdav.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cinttypes>

using namespace pagetest;
using testing::HasSubstr;

namespace
{
// Reads a little-endian unsigned value of 1 to 4 bytes at `at`, the most significant byte first in
// the loop: bytes 34 12 with bytes = 2 give 0x1234.
uint32_t get(const std::string& b, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | uint8_t(b[at + size_t(i)]);
    return v;
}

// The listing as documented, from the PC-layout bytes.
std::string listing(const std::string& pc)
{
    std::vector<Picture> pictures;
    EXPECT_TRUE(ReadPictures(pc, pictures));
    // The directory's offset is the 4 bytes at 20, and the picture table's offset is 4 bytes at
    // directory + 10.
    uint32_t table = get(pc, get(pc, 20, 4) + 10, 4);
    std::string out;
    for (size_t i = 0; i < pictures.size(); ++i)
    {
        // Each table entry is 10 bytes: x at 0 and y at 4, printed as signed 16-bit values, the
        // page number at 8.
        size_t e = table + 10 * i;
        char line[160];
        // One tab-separated line per picture: index, width, height, format, page, x, y and the
        // hash as 16 hex digits.
        snprintf(line, sizeof line, "%zu\t%u\t%u\t%u\t%u\t%d\t%d\t%016" PRIx64 "\n", i, pictures[i].width,
                 pictures[i].height, pictures[i].format, get(pc, e + 8, 2), int(int16_t(get(pc, e, 2))),
                 int(int16_t(get(pc, e + 4, 2))), PictureHash(pictures[i]));
        out += line;
    }
    return out;
}

std::string converted(const std::string& psx)
{
    size_t size = 0;
    // An empty string when conversion fails, so comparing with it fails rather than crashing.
    std::unique_ptr<uint8_t[]> pc = ExportPsxDav_ToVdx7(psx.data(), psx.size(), size);
    return pc ? std::string(reinterpret_cast<const char*>(pc.get()), size) : "";
}
} // namespace

TEST(PagesCli, ListsAndSavesPictures)
{
    Scratch dir;
    std::string pc = bytesOf(samplePagesPc("Wheel"));
    writeAll(dir.path / "wheel.dav", pc);
    RunResult run =
        runTool("pictures --png " + quoted(dir.path / "png") + " " + quoted(dir.path / "wheel.dav"));
    ASSERT_EQ(run.status, 0) << run.err;
    // The tool's listing must match the one built here from ReadPictures and the raw table.
    EXPECT_EQ(run.out, listing(pc));
    EXPECT_THAT(run.out, HasSubstr("\n10\t180\t124\t1\t"));
    // 149 lines, one per picture, the last being picture 148, whose PNG is checked below.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 149);

    std::vector<Picture> pictures;
    ASSERT_TRUE(ReadPictures(pc, pictures));
    uint32_t width = 0, height = 0;
    // Picture 10, 180 x 124 per its listing line, drawn at the origin of a buffer exactly its
    // width.
    std::vector<uint8_t> rgba(180 * 124 * 4);
    PictureRgba(pictures[10], rgba.data(), 180, 0, 0);
    EXPECT_EQ(pythonPngRgba(dir.path / "png" / "10.png", width, height), rgba);
    EXPECT_TRUE(pngcheckAccepts(dir.path / "png" / "148.png"));

    std::string psx = bytesOf(samplePagesPsx("WHEEL"));
    writeAll(dir.path / "WHEEL.DAV", psx);
    run = runTool("pictures " + quoted(dir.path / "WHEEL.DAV"));
    ASSERT_EQ(run.status, 0) << run.err;
    // A PlayStation file is listed exactly as its PC conversion would be.
    EXPECT_EQ(run.out, listing(converted(psx)));
}

TEST(PagesCli, ConvertsPlayStationPageFiles)
{
    Scratch dir;
    std::string psx = bytesOf(samplePagesPsx("LEV00")), pc = bytesOf(samplePagesPc("Lvl-00"));
    writeAll(dir.path / "LEV00.DAV", psx);
    writeAll(dir.path / "Lvl-00.DAV", pc);
    RunResult run =
        runTool("convert-page " + quoted(dir.path / "LEV00.DAV") + " " + quoted(dir.path / "out.dav"));
    ASSERT_EQ(run.status, 0) << run.err;
    // A PlayStation file is written as the converter's output; a PC file comes out byte for byte
    // the same.
    EXPECT_TRUE(readAll(dir.path / "out.dav") == converted(psx));
    run = runTool("convert-page " + quoted(dir.path / "Lvl-00.DAV") + " " + quoted(dir.path / "copy.dav"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(readAll(dir.path / "copy.dav") == pc);
}

TEST(PagesCli, FailuresAndUsage)
{
    Scratch dir;
    writeAll(dir.path / "junk.dav", "neither layout");
    struct Case
    {
        std::string args;
        int status;
        const char* err;
    };
    const Case cases[] = {
        {"pictures " + quoted(dir.path / "junk.dav"), 1, "not a page file"},
        {"pictures " + quoted(dir.path / "none.dav"), 1, "cannot read"},
        {"convert-page " + quoted(dir.path / "junk.dav") + " " + quoted(dir.path / "out"), 1,
         "not a page file"},
        {"convert-page " + quoted(dir.path / "none.dav") + " " + quoted(dir.path / "out"), 1, "cannot read"},
        {"pictures", 2, "Usage"},
        {"pictures --png", 2, "Usage"},
        {"pictures a b", 2, "Usage"},
        {"convert-page onlyone", 2, "Usage"},
    };
    // Read and layout failures exit 1 and usage errors 2, each with a message on stderr and
    // nothing on stdout.
    for (const Case& c : cases)
    {
        RunResult run = runTool(c.args);
        EXPECT_EQ(run.status, c.status) << c.args;
        EXPECT_THAT(run.err, HasSubstr(c.err)) << c.args;
        EXPECT_TRUE(run.out.empty()) << c.args;
    }
    // No failing convert-page leaves its output file behind.
    EXPECT_FALSE(fs::exists(dir.path / "out"));
}
