// The UDF walk on hand-built images: storage forms the tools do not write,
// descriptor sequence rules, damaged and hostile trees.
#include "disc/disc.h"
#include "disc/udf.h"
#include "disc_fixture.h"

#include <gtest/gtest.h>

namespace
{

// One listed entry reduced to its path and size, with a defaulted equality so a whole listing can
// be checked in one EXPECT_EQ.
struct Listed
{
    std::string path;
    uint32_t size;
    bool operator==(const Listed&) const = default;
};

// Google Test finds this overload and uses it to print Listed values in failure messages, as "path
// (size)".
void PrintTo(const Listed& l, std::ostream* os)
{
    *os << l.path << " (" << l.size << ")";
}

// Writes the image into tmp and lists it. The file stays in tmp, so a caller can open it again
// with Disc and read files back, but only while tmp lives.
std::vector<IsoFile> udfFiles(const Bytes& image, TempDir& tmp)
{
    writeBytes(tmp / "udf.iso", image);
    Disc disc(tmp / "udf.iso");
    return listUdfFiles(disc);
}

std::vector<Listed> listed(const std::vector<IsoFile>& files)
{
    std::vector<Listed> out;
    for (const IsoFile& f : files) out.push_back({f.path, f.size});
    return out;
}

// The TempDir here is gone once the call returns, so only the listing survives; tests that read
// contents use udfFiles instead.
std::vector<Listed> listUdf(const Bytes& image)
{
    TempDir tmp;
    return listed(udfFiles(image, tmp));
}

// Byte i is i*31 + seed + i/2048, cut to 8 bits. The i/2048 term shifts each 2048-byte sector, so
// a read from the wrong sector shows up: with seed 1, byte 0 is 1 and byte 2048 is 2.
std::string pattern(size_t n, uint8_t seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char(uint8_t(i * 31 + seed + i / 2048));
    return s;
}

// Reads a listed file back through readFileSectors.
std::string readBack(Disc& disc, const IsoFile& f)
{
    // Rounds up to whole sectors. For example, 5000 bytes gives (5000+2047)/2048 = 3 sectors, a
    // 6144-byte buffer, and the result is trimmed back to 5000 bytes.
    uint32_t sectors = (f.size + 2047) / 2048;
    Bytes buf(size_t(sectors) * 2048);
    if (!readFileSectors(disc, f, 0, sectors, buf.data())) return "<read failed>";
    return std::string(buf.begin(), buf.begin() + f.size);
}

// extended.bin (adType 2) is built but left out of the expected listing, so indices 0 to 3 below
// are embedded, three long, one short and efe.
TEST(Udf, StorageFormsAreListedAndReadBack)
{
    UdfNode embedded = udfFile("embedded.txt", pattern(300, 1));
    embedded.adType = 3;
    UdfNode longThree = udfFile("three long.bin", pattern(3 * 4096 + 100, 2));
    longThree.adType = 1;
    longThree.extents = 3;
    UdfNode shortOne = udfFile("one short.bin", pattern(5000, 3));
    UdfNode extended = udfFile("extended.bin", pattern(10, 4));
    extended.adType = 2;
    UdfNode efe = udfFile("efe.bin", pattern(2100, 5));
    efe.extendedEntry = true;
    efe.adType = 1;
    UdfNode empty = udfFile("empty", "");
    UdfNode root = udfDir("", {embedded, longThree, shortOne, extended, efe, empty});

    TempDir tmp;
    std::vector<IsoFile> files = udfFiles(buildUdf(root), tmp);
    ASSERT_EQ(listed(files), (std::vector<Listed>{{"embedded.txt", 300},
                                                  {"three long.bin", 3 * 4096 + 100},
                                                  {"one short.bin", 5000},
                                                  {"efe.bin", 2100},
                                                  {"empty", 0}}));
    // The embedded file has no sector of its own: lba is 0 and its bytes come in data.
    EXPECT_EQ(files[0].lba, 0u);
    EXPECT_EQ(std::string(files[0].data.begin(), files[0].data.end()), embedded.content);
    EXPECT_EQ(files[1].extents.size(), 3u);
    EXPECT_EQ(files[1].lba, files[1].extents[0].first);
    EXPECT_TRUE(files[2].extents.empty());
    // The short-descriptor file has no extent list; its single run lies inside the partition.
    EXPECT_GT(files[2].lba, kUdfPartitionStart);

    Disc disc(tmp / "udf.iso");
    EXPECT_EQ(readBack(disc, files[0]), embedded.content);
    EXPECT_EQ(readBack(disc, files[1]), longThree.content);
    EXPECT_EQ(readBack(disc, files[2]), shortOne.content);
    EXPECT_EQ(readBack(disc, files[3]), efe.content);
}

// Compression 8 bytes become UTF-8 (0xE9 becomes C3 A9), and compression 16 UTF-16 becomes UTF-8,
// surrogate pair included. The entry with characteristics 4 is dropped. Each unsafe-named
// directory is skipped together with its "inside" file.
TEST(Udf, NamesInBothCompressionsAndUnsafeNames)
{
    UdfNode latin = udfFile("caf\xE9", "x");
    UdfNode wide = udfFile(utf16be(U"\u6f22\U0001F600.txt"), "y");
    wide.compression = 16;
    UdfNode deleted = udfFile("deleted", "z");
    deleted.characteristics = 4;
    auto unsafe = [](std::string name, uint8_t compression = 8)
    {
        UdfNode n = udfDir(std::move(name), {udfFile("inside", "i")});
        n.compression = compression;
        return n;
    };
    UdfNode root =
        udfDir("", {latin, wide, deleted, unsafe(".."), unsafe("."), unsafe("a/b"), unsafe("a\\b"),
                    unsafe(std::string("n\0l", 3)), unsafe(utf16be(U"../x"), 16), unsafe(utf16be(U".."), 16),
                    unsafe(""), udfDir("Ok Dir", {udfFile("in", "1")})});
    EXPECT_EQ(
        listUdf(buildUdf(root)),
        (std::vector<Listed>{{"caf\xC3\xA9", 1}, {"\xE6\xBC\xA2\xF0\x9F\x98\x80.txt", 1}, {"Ok Dir/in", 1}}));
}

TEST(Udf, DescriptorSequenceRules)
{
    UdfNode root = udfDir("", {udfFile("a", "1")});
    const std::vector<Listed> one = {{"a", 1}};
    // Each case changes one layout choice of buildUdf and expects either the single file or an
    // empty listing.
    struct Case
    {
        const char* what;
        UdfOptions options;
        std::vector<Listed> expected;
    } cases[] = {
        {"NSR03 at 19 before a terminating descriptor", {2048, 19}, one},
        {"NSR03 late in the recognition area", {2048, 40}, one},
        {"block size 4096", {4096}, {}},
        {"partition descriptor past the 64th sector of the sequence", {2048, 19, 64}, {}},
        {"partition descriptor at the 62nd sector of the sequence", {2048, 19, 61}, one},
    };
    for (const Case& c : cases)
    {
        // Tags any failure with the case's description.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(listUdf(buildUdf(root, c.options)), c.expected);
    }

    // Without an ISO 9660 descriptor the image is no disc to the launcher.
    TempDir tmp;
    UdfOptions noIso;
    noIso.isoRoot = false;
    writeBytes(tmp / "udf-only.img", buildUdf(root, noIso));
    Disc disc(tmp / "udf-only.img");
    // A sector size of 0 means Disc did not take the image, and the listing is then empty.
    EXPECT_EQ(disc.sectorSize, 0u);
    EXPECT_TRUE(listUdfFiles(disc).empty());

    // No recognition sequence at all: an anchor alone is not enough.
    Bytes image = buildUdf(root);
    // Overwrites byte 1 of the descriptor at sector 19, spoiling the recognition sequence while
    // leaving the anchor intact.
    image[19 * 2048 + 1] = 'X';
    EXPECT_TRUE(listUdf(image).empty());
}

TEST(Udf, DirectoriesCutShortOrDeepListNothingBelowThem)
{
    UdfNode shortDir = udfDir("short", {udfFile("lost", "l")});
    shortDir.forceInfoLength = 37; // the parent's descriptor alone is 40 bytes
    UdfNode node = udfDir("d16", {udfFile("at16", "y"), udfDir("d17", {udfFile("too deep", "x")})});
    // Wraps the chain so d1 is outermost and d16 sits at depth 16. at16 is listed, but nothing
    // from d17 down is.
    for (int d = 15; d >= 1; --d) node = udfDir("d" + std::to_string(d), {node});
    std::string path;
    // Builds "d1/d2/.../d16/" as the expected prefix.
    for (int d = 1; d <= 16; ++d) path += "d" + std::to_string(d) + "/";
    UdfNode root = udfDir("", {shortDir, node, udfFile("top", "t")});
    EXPECT_EQ(listUdf(buildUdf(root)), (std::vector<Listed>{{path + "at16", 1}, {"top", 1}}));
}

TEST(Udf, HostileEntriesCostNoMoreThanTheImageHolds)
{
    // A directory pointing back at the root, one at itself, a directory whose
    // information length is absurd, a file claiming 4 GB, a directory whose
    // entry is no entry.
    UdfNode loop = udfDir("loop", {});
    // Block 1 holds the root's entry, so this directory points back at the root.
    loop.forceIcb = 1;
    UdfNode hugeDir = udfDir("huge dir", {udfFile("in huge", "h")});
    hugeDir.forceInfoLength = ~uint64_t(0);
    UdfNode hugeFile = udfFile("huge file", "tiny");
    hugeFile.forceInfoLength = 0xFFFFFFFFull;
    UdfNode nowhere = udfDir("nowhere", {});
    nowhere.forceIcb = 0x7FFFFFF0;
    UdfNode root = udfDir("", {loop, hugeDir, hugeFile, nowhere, udfFile("last", "z")});

    TempDir tmp;
    std::vector<IsoFile> files = udfFiles(buildUdf(root), tmp);
    EXPECT_EQ(listed(files),
              (std::vector<Listed>{{"huge dir/in huge", 1}, {"huge file", 0xFFFFFFFF}, {"last", 1}}));
    Disc disc(tmp / "udf.iso");
    // Checked before files[1] is indexed. The 4 GB file is listed with its claimed size, but
    // fileInImage reports that it does not fit the image.
    ASSERT_EQ(files.size(), 3u);
    EXPECT_FALSE(fileInImage(disc, files[1]));
}

TEST(Udf, EntryDataRefusesDescriptorsThatOverrunTheEntry)
{
    UdfNode root = udfDir("", {udfFile("a", "1")});
    Bytes image = buildUdf(root);
    // The root's entry sits at block 1; make its L_EA so large that start + L_AD
    // wraps in 32 bits.
    size_t entry = size_t(kUdfPartitionStart + 1) * 2048;
    // These four bytes, little-endian, set the field to 0xFFFFFFF0.
    image[entry + 168] = 0xF0;
    image[entry + 169] = 0xFF;
    image[entry + 170] = 0xFF;
    image[entry + 171] = 0xFF;
    TempDir tmp;
    writeBytes(tmp / "img.iso", image);
    Disc disc(tmp / "img.iso");
    Udf udf(disc);
    // entryData is called here without the listing walk, so the partition start is set by hand to
    // where buildUdf placed it.
    udf.partitionStart = kUdfPartitionStart;
    std::vector<DiscExtent> extents;
    Bytes data;
    uint64_t length = 0;
    bool isDir = false;
    EXPECT_FALSE(udf.entryData(1, extents, data, length, isDir));
    EXPECT_TRUE(listUdfFiles(disc).empty());
}

} // namespace
