// The by-path view: folder listings built from the file list, whole-file
// reads, and the two messages of a failed open.
#include "disc/disc_files.h"
#include "disc_fixture.h"

#include <gtest/gtest.h>

namespace
{

using Entries = std::vector<std::pair<std::string, bool>>;

// Writes the image to img.iso in the given folder and then opens it, so a second call with the
// same TempDir replaces the earlier image file. The error text is copied out whether or not the
// open succeeded, but only when a pointer is given.
std::unique_ptr<DiscFiles> openImage(const TempDir& tmp, const Bytes& image, std::string* error = nullptr)
{
    writeBytes(tmp / "img.iso", image);
    std::string e;
    auto files = DiscFiles::open(tmp / "img.iso", e);
    if (error) *error = e;
    return files;
}

TEST(DiscFiles, FoldersComeFromThePathsInFirstAppearanceOrder)
{
    TempDir tmp;
    // The root holds LEVELS (which holds LEV00/A.DAT and B.DAT) and TOP.TXT. The listings below
    // expect names without the ";1" suffix and folders flagged true.
    auto files = openImage(
        tmp, buildIso(isoDir(
                 "", {isoDir("LEVELS", {isoDir("LEV00", {isoFile("A.DAT;1", "a")}), isoFile("B.DAT;1", "b")}),
                      isoFile("TOP.TXT;1", "t")})));
    ASSERT_TRUE(files);
    // Each case gives a folder path, whether list should know it, and the entries it should
    // return. The unknown cases show that lookup is case-sensitive, that neither a leading nor a
    // trailing slash is accepted, and that a file path is not a folder.
    struct Case
    {
        std::string dir;
        bool known;
        Entries entries;
    } cases[] = {
        {"", true, {{"LEVELS", true}, {"TOP.TXT", false}}},
        {"LEVELS", true, {{"LEV00", true}, {"B.DAT", false}}},
        {"LEVELS/LEV00", true, {{"A.DAT", false}}},
        {"levels", false, {}},
        {"LEVELS/", false, {}},
        {"/LEVELS", false, {}},
        {"TOP.TXT", false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.dir);
        // The sentinel entry shows two things: a failed list leaves the output untouched, and a
        // successful one replaces its content rather than appending to it.
        const Entries untouched = {{"untouched", false}};
        Entries out = untouched;
        EXPECT_EQ(files->list(c.dir, out), c.known);
        EXPECT_EQ(out, c.known ? c.entries : untouched);
    }
}

TEST(DiscFiles, ReadsWholeFilesOfEverySize)
{
    TempDir tmp;
    std::string big(5000, '\0');
    // Each byte depends on both its index and its sector number, so bytes taken from the wrong
    // offset or the wrong sector show up. At 5000 bytes the file covers two full sectors and 904
    // bytes of a third.
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 13 + i / 2048);
    // The sizes cover a multi-sector file, an empty file, a single byte and exactly one sector.
    Bytes image = buildIso(isoDir("", {isoFile("BIG;1", big), isoFile("EMPTY;1", ""), isoFile("ONE;1", "1"),
                                       isoFile("SECTOR;1", std::string(2048, 's'))}));
    for (RawMode mode : {RawMode::Mode1, RawMode::Mode2Form1})
    {
        // Both the cooked image and its raw wrapping are opened, so the cooked image is checked
        // once per mode.
        for (const Bytes& bytes : {image, wrapRaw(image, mode)})
        {
            auto files = openImage(tmp, bytes);
            ASSERT_TRUE(files);
            for (const auto& [path, content] : std::vector<std::pair<std::string, std::string>>{
                     {"BIG", big}, {"EMPTY", ""}, {"ONE", "1"}, {"SECTOR", std::string(2048, 's')}})
            {
                // Starting from non-empty output shows that read replaces the content instead of
                // appending.
                std::vector<uint8_t> out = {1, 2, 3};
                ASSERT_TRUE(files->read(path, out)) << path;
                EXPECT_EQ(std::string(out.begin(), out.end()), content) << path;
            }
            std::vector<uint8_t> out = {9};
            EXPECT_FALSE(files->read("big", out));
            EXPECT_FALSE(files->read("/BIG", out));
            // Neither failed lookup (wrong case, leading slash) may touch the output.
            EXPECT_EQ(out, std::vector<uint8_t>{9});
        }
    }
}

TEST(DiscFiles, ALaterRecordOfTheSamePathWins)
{
    TempDir tmp;
    // PART;1 and PART;2 both become PART. The listing holds a single entry, and reading it gives
    // the content of the later record.
    auto files =
        openImage(tmp, buildIso(isoDir("", {isoFile("PART;1", "first"), isoFile("PART;2", "second")})));
    ASSERT_TRUE(files);
    Entries root;
    ASSERT_TRUE(files->list("", root));
    EXPECT_EQ(root, (Entries{{"PART", false}}));
    std::vector<uint8_t> out;
    ASSERT_TRUE(files->read("PART", out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "second");
}

TEST(DiscFiles, AFileBeyondTheImageFailsWithoutItsSizeBeingAllocated)
{
    TempDir tmp;
    IsoNode huge = isoFile("HUGE;1", "tiny");
    // The record claims 0xFFFFFFFF bytes although four are stored. FAR's start sector lies far
    // past the end of the image.
    huge.forceLength = 0xFFFFFFFF;
    IsoNode far = isoFile("FAR;1", "x");
    far.forceLba = 0x7FFFFFFF;
    auto files = openImage(tmp, buildIso(isoDir("", {huge, far, isoFile("OK;1", "ok")})));
    ASSERT_TRUE(files);
    std::vector<uint8_t> out;
    EXPECT_FALSE(files->read("HUGE", out));
    // A capacity below 1 MiB shows that the failed read did not reserve the recorded length first.
    EXPECT_LT(out.capacity(), 1u << 20);
    EXPECT_FALSE(files->read("FAR", out));
    EXPECT_TRUE(files->read("OK", out));
}

TEST(DiscFiles, UdfTreeIsPreferredOverIso9660)
{
    TempDir tmp;
    // buildUdf records an empty ISO 9660 root beside the UDF tree.
    auto files = openImage(tmp, buildUdf(udfDir("", {udfDir("Levels", {udfFile("a.dat", "udf data")})})));
    ASSERT_TRUE(files);
    Entries root;
    ASSERT_TRUE(files->list("", root));
    EXPECT_EQ(root, (Entries{{"Levels", true}}));
    std::vector<uint8_t> out;
    ASSERT_TRUE(files->read("Levels/a.dat", out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "udf data");
}

TEST(DiscFiles, FailedOpensSayWhy)
{
    TempDir tmp;
    // Fifty thousand zero bytes form no recognised image. empty.iso is a valid ISO 9660 image
    // whose only folder holds no files.
    writeBytes(tmp / "zeros.bin", Bytes(50000, 0));
    writeBytes(tmp / "empty.iso", buildIso(isoDir("", {isoDir("NOTHING", {})})));
    const std::string notADisc = "Neither a game folder nor a disc image the launcher can read (.iso, .bin, "
                                 ".cue, .chd, .ccd, .img, .mds, .mdf, or a .zip or .7z holding one): ";
    // A missing file, the temp folder itself and the zero-filled file all give the not-a-disc
    // message followed by the path. Only the readable image without files gives the no-files
    // message.
    struct Case
    {
        std::filesystem::path path;
        std::string message;
    } cases[] = {
        {tmp / "zeros.bin", notADisc + (tmp / "zeros.bin").string()},
        {tmp / "missing.iso", notADisc + (tmp / "missing.iso").string()},
        {tmp.path, notADisc + tmp.path.string()},
        {tmp / "empty.iso", "No files found on " + (tmp / "empty.iso").string()},
    };
    for (const Case& c : cases)
    {
        // Presetting the text shows that each failure overwrites it.
        std::string error = "before";
        EXPECT_FALSE(DiscFiles::open(c.path, error));
        EXPECT_EQ(error, c.message);
    }
    // A successful open must leave the error text as it was.
    std::string error = "kept";
    writeBytes(tmp / "ok.iso", buildIso(isoDir("", {isoFile("A;1", "a")})));
    EXPECT_TRUE(DiscFiles::open(tmp / "ok.iso", error));
    EXPECT_EQ(error, "kept");
}

} // namespace

TEST(DiscFiles, FilesWhoseDataNeedsNoSectorsOfTheImage)
{
    // Embedded bytes shorter than the recorded length read zero-padded (as a
    // sector read of the file does); an empty file reads as empty wherever its
    // start sector points. A length past what the image holds is still refused.
    UdfNode shortEmbedded = udfFile("short.txt", "embedded");
    // Type 3 keeps the eight content bytes inside the entry while the recorded length says 3000.
    // The read must therefore give those eight bytes followed by 2992 zeros.
    shortEmbedded.adType = 3;
    shortEmbedded.forceInfoLength = 3000;
    UdfNode hugeEmbedded = udfFile("huge.txt", "embedded");
    hugeEmbedded.adType = 3;
    // A recorded length near 4 GiB for embedded data must fail without that much being reserved.
    hugeEmbedded.forceInfoLength = 0xFFFFFFF0;
    IsoNode emptyFar = isoFile("EMPTY;1", "");
    // An empty file whose start sector is far out of range must still read, since none of its
    // sectors are needed.
    emptyFar.forceLba = 0x7FFFFFFF;

    TempDir udfTmp, isoTmp;
    auto udf = openImage(udfTmp, buildUdf(udfDir("", {shortEmbedded, hugeEmbedded})));
    auto iso = openImage(isoTmp, buildIso(isoDir("", {emptyFar, isoFile("OK;1", "ok")})));
    ASSERT_TRUE(udf && iso);

    std::vector<uint8_t> out;
    ASSERT_TRUE(udf->read("short.txt", out));
    std::vector<uint8_t> expected(3000, 0);
    std::copy_n("embedded", 8, expected.begin());
    EXPECT_EQ(out, expected);
    EXPECT_FALSE(udf->read("huge.txt", out));
    EXPECT_LT(out.capacity(), 1u << 20);

    // Pre-filling with five bytes shows that reading the empty file clears the output.
    out.assign(5, 1);
    ASSERT_TRUE(iso->read("EMPTY", out));
    EXPECT_TRUE(out.empty());
}
