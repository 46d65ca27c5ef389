// The ISO 9660 / Joliet walk on hand-built images: what the tools cannot make
// (damaged records, loops, unsafe names, deep trees) and the rules of the walk.
#include "disc/disc.h"
#include "disc_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

struct Listed
{
    std::string path;
    uint32_t size;
    // The defaulted comparison lets EXPECT_EQ compare whole listings in order.
    bool operator==(const Listed&) const = default;
};

void PrintTo(const Listed& l, std::ostream* os)
{
    *os << l.path << " (" << l.size << ")";
}

// Writes the image to a temporary file, opens it as a Disc and reduces each listed file to its
// path and size. Every file must come back with empty extents and data.
std::vector<Listed> listImage(const Bytes& image)
{
    TempDir tmp;
    writeBytes(tmp / "img.iso", image);
    Disc disc(tmp / "img.iso");
    std::vector<Listed> out;
    for (const IsoFile& f : listFiles(disc))
    {
        EXPECT_TRUE(f.extents.empty() && f.data.empty());
        out.push_back({f.path, f.size});
    }
    return out;
}

IsoNode named(IsoNode n, std::string joliet)
{
    n.joliet = std::move(joliet);
    return n;
}

// Characters outside the Basic Multilingual Plane take four bytes. An unpaired surrogate half
// becomes EF BF BD, an odd trailing byte is ignored, and a NUL unit is kept as a NUL byte.
TEST(JolietName, DecodesUtf16ToUtf8)
{
    struct Case
    {
        std::string utf16;
        std::string utf8;
    } cases[] = {
        {utf16be(U"Abc"), "Abc"},
        {utf16be(U"\u00e9"), "\xC3\xA9"},             // two bytes
        {utf16be(U"\u0416"), "\xD0\x96"},             // Cyrillic: still two
        {utf16be(U"\u6f22"), "\xE6\xBC\xA2"},         // CJK: three
        {utf16be(U"\U0001F600"), "\xF0\x9F\x98\x80"}, // a surrogate pair is one character
        {utf16be(U"a\U00010437b"), "a\xF0\x90\x90\xB7"
                                   "b"},
        {std::string("\xD8\x3D\x00x", 4), "\xEF\xBF\xBDx"}, // high half alone
        {std::string("\xDE\x00\x00y", 4), "\xEF\xBF\xBDy"}, // low half alone
        {std::string("\x00"
                     "A"
                     "\x00",
                     3),
         "A"}, // odd last byte ignored
        {std::string("\x00\x00", 2), std::string(1, '\0')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(jolietName(reinterpret_cast<const uint8_t*>(c.utf16.data()), c.utf16.size()), c.utf8);
}

// The primary names differ from the Joliet ones, so each listing shows which tree was walked.
// Escape bytes 0x40 and 0x43 select Joliet, while 0x44 keeps the primary names.
TEST(Iso9660, ChoosesJolietOnlyForAJolietEscapeSequence)
{
    IsoNode root =
        isoDir("", {isoDir("LEVELS", {named(isoFile("LEV00.DAT;1", "x"), utf16be(U"Lev00 data.dat;1"))}),
                    named(isoFile("README.;1", "r"), utf16be(U"Read Me"))});
    struct Case
    {
        IsoOptions options;
        std::vector<Listed> expected;
    } cases[] = {
        {{}, {{"LEVELS/LEV00.DAT", 1}, {"README.", 1}}},
        {{true, 0x40}, {{"LEVELS/Lev00 data.dat", 1}, {"Read Me", 1}}},
        {{true, 0x43, true}, {{"LEVELS/Lev00 data.dat", 1}, {"Read Me", 1}}}, // a non-Joliet one before it
        {{true, 0x44}, {{"LEVELS/LEV00.DAT", 1}, {"README.", 1}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.options.jolietEscape));
        EXPECT_EQ(listImage(buildIso(root, c.options)), c.expected);
    }
}

// SUB comes first, so INNER.BIN is listed before the root's 120 files. Directories themselves are
// not listed, EMPTY adds nothing, and file i holds i bytes, so the zero-byte FILE_0 is still
// listed.
TEST(Iso9660, ListsDepthFirstInRecordOrderAcrossSectors)
{
    // Enough records for the root to span three sectors: the walk must skip the
    // zero padding at the end of each and go on in the next.
    std::vector<IsoNode> files;
    std::vector<Listed> expected;
    files.push_back(isoDir("SUB", {isoFile("INNER.BIN;1", std::string(3000, 'i'))}));
    expected.push_back({"SUB/INNER.BIN", 3000});
    for (int i = 0; i < 120; ++i)
    {
        std::string name = "FILE_WITH_A_LONGER_NAME_" + std::to_string(i) + ".DAT";
        files.push_back(isoFile(name + ";1", std::string(size_t(i), 'f')));
        expected.push_back({name, uint32_t(i)});
    }
    files.push_back(isoDir("EMPTY", {}));
    Bytes image = buildIso(isoDir("", files));
    EXPECT_EQ(listImage(image), expected);
}

// The chain is built from the inside out, D16 first. AT16.TXT sits 16 levels down and is listed,
// TOO_DEEP.TXT under D17 is not, and TOP follows the nested subtree.
TEST(Iso9660, ReadsSixteenLevelsBelowTheRootAndNoMore)
{
    IsoNode deepest = isoDir("D17", {isoFile("TOO_DEEP.TXT;1", "x")});
    IsoNode node = isoDir("D16", {isoFile("AT16.TXT;1", "y"), deepest});
    for (int d = 15; d >= 1; --d) node = isoDir("D" + std::to_string(d), {node});
    std::string path;
    for (int d = 1; d <= 16; ++d) path += "D" + std::to_string(d) + "/";
    EXPECT_EQ(listImage(buildIso(isoDir("", {node, isoFile("TOP;1", "t")}))),
              (std::vector<Listed>{{path + "AT16.TXT", 1}, {"TOP", 1}}));
}

TEST(Iso9660, DamagedDirectoriesLoseOnlyThemselves)
{
    IsoNode beyond = isoDir("BEYOND", {isoFile("LOST;1", "l")});
    // Sector 100000 lies far beyond the image's end.
    beyond.forceLba = 100000;
    IsoNode huge = isoDir("HUGE", {isoFile("LOST;1", "l")});
    huge.forceLength = 0xFFFFFFFF; // 2 million sectors from a tiny image
    IsoNode loop = isoDir("LOOP", {});
    IsoNode self = isoDir("SELF", {isoFile("IN_SELF;1", "s")});
    Bytes image = buildIso(isoDir("", {beyond, huge, loop, self, isoDir("OK", {isoFile("FINE;1", "f")})}));
    // LOOP points back at the root and SELF's child record at SELF itself:
    // each would walk the same directory again.
    uint32_t rootLba = image[16 * 2048 + 158] | image[16 * 2048 + 159] << 8;
    // LOOP is given the root's own LBA and a one-sector length.
    uint32_t rootLength = 2048;
    // Walks the records of one directory sector by their length byte, stopping at a zero byte. It
    // matches the identifier length at byte 32 and the name from byte 33. It borrows Image's
    // putBoth32 to write both-endian LBA and length at offsets 2 and 10, then copies back bytes 0
    // to 17, which cover exactly those two fields.
    auto patchRecord = [&](uint32_t dirLba, const std::string& id, uint32_t lba, uint32_t length)
    {
        for (size_t at = dirLba * 2048; at < dirLba * 2048 + 2048 && image[at]; at += image[at])
            if (image[at + 32] == id.size() && memcmp(&image[at + 33], id.data(), id.size()) == 0)
            {
                Image img;
                img.bytes.assign(image.begin() + long(at), image.begin() + long(at) + 2048);
                img.putBoth32(0, 2, lba);
                img.putBoth32(0, 10, length);
                std::copy(img.bytes.begin(), img.bytes.begin() + 18, image.begin() + long(at));
                return;
            }
        FAIL() << "no record " << id;
    };
    patchRecord(rootLba, "LOOP", rootLba, rootLength);
    uint32_t selfLba = 0;
    for (size_t at = rootLba * 2048; image[at]; at += image[at])
        if (image[at + 32] == 4 && memcmp(&image[at + 33], "SELF", 4) == 0)
            selfLba = image[at + 2] | image[at + 3] << 8;
    ASSERT_NE(selfLba, 0u);
    // Appends a directory record named AGAIN right after SELF's last record, pointing at SELF's
    // own sector.
    Bytes rec = isoRecord("AGAIN", selfLba, 2048, true);
    size_t end = selfLba * 2048;
    while (image[end]) end += image[end];
    std::copy(rec.begin(), rec.end(), image.begin() + long(end));

    // BEYOND, HUGE and LOOP lose only their own contents, and IN_SELF is listed once despite
    // AGAIN.
    EXPECT_EQ(listImage(image), (std::vector<Listed>{{"SELF/IN_SELF", 1}, {"OK/FINE", 1}}));
}

TEST(Iso9660, BadRecordsNeverReadOutsideTheDirectory)
{
    // Hand-made root content: records that are too short, whose identifier
    // overruns them, and one that runs past the directory's end.
    Bytes image = buildIso(isoDir("", {}));
    uint32_t root = image[16 * 2048 + 158] | image[16 * 2048 + 159] << 8;
    // The "." and ".." records take 34 bytes each, 33 bytes of header plus a one-byte identifier.
    size_t at = root * 2048 + 68; // after "." and ".."
    auto put = [&](const Bytes& r)
    {
        std::copy(r.begin(), r.end(), image.begin() + long(at));
        at += r.size();
    };
    Bytes good = isoRecord("GOOD;1", 16, 10, false);
    Bytes shortRecord(20, 0);
    // Twenty bytes is too short to hold the 33-byte header of a record.
    shortRecord[0] = 20;
    Bytes overrun = isoRecord("OVERRUN;1", 16, 10, false);
    overrun[32] = 200; // identifier longer than its record
    put(good);
    put(shortRecord);
    put(overrun);
    put(isoRecord("AFTER;1", 16, 11, false));
    // Records the walk passes over ("." again) up to 8 bytes before the end,
    // then one that claims more bytes than remain.
    auto filler = [&](size_t length)
    {
        Bytes r = isoRecord(std::string(1, '\0'), 16, 10, true);
        r.resize(length);
        r[0] = uint8_t(length);
        put(r);
    };
    // 2040 is 8 bytes short of the sector's end. Fillers of 255 bytes bring the gap down, and one
    // last filler closes it exactly.
    size_t end = root * 2048 + 2040;
    while (end - at > 255 + 40) filler(255);
    filler(end - at);
    // This length byte claims 60 bytes where only 8 remain in the directory.
    image[at] = 60;
    // GOOD and AFTER both survive, so the walk steps past the short and overrunning records by
    // their length bytes instead of stopping.
    EXPECT_EQ(listImage(image), (std::vector<Listed>{{"GOOD", 10}, {"AFTER", 11}}));
}

TEST(Iso9660, NamesThatCouldLeaveTheirFolderAreSkippedWithTheirSubtree)
{
    auto dir = [](std::string id, std::string joliet)
    { return named(isoDir(std::move(id), {isoFile("INSIDE;1", "i")}), std::move(joliet)); };
    // Each rejected name is a bare "." or "..", contains a slash, a backslash or a NUL, or is
    // empty once ";1" is removed. G and H lose their INSIDE file with them, while ".." inside a
    // longer name is kept.
    IsoNode root = isoDir("", {
                                  named(isoFile("A;1", "a"), utf16be(U"..;1")),
                                  named(isoFile("B;1", "b"), utf16be(U"x/y")),
                                  named(isoFile("C;1", "c"), utf16be(U"x\\y")),
                                  named(isoFile("D;1", "d"), std::string("\0\0\0x", 4)),
                                  named(isoFile("E;1", "e"), utf16be(U";1")),
                                  named(isoFile("F;1", "f"), utf16be(U".")),
                                  dir("G", utf16be(U"..")),
                                  dir("H", utf16be(U"a/../..")),
                                  named(isoFile("OK;1", "k"), utf16be(U"ok..name")),
                              });
    EXPECT_EQ(listImage(buildIso(root, {true})), (std::vector<Listed>{{"ok..name", 1}}));

    // The same rules apply to primary identifiers, and ";1" is stripped from KEEP's listed name.
    IsoNode plain =
        isoDir("", {isoFile("..", "a"), isoFile("X/Y;1", "b"), isoDir("..", {isoFile("IN;1", "c")}),
                    isoFile(std::string("N\0L", 3), "d"), isoFile("KEEP;1", "e")});
    EXPECT_EQ(listImage(buildIso(plain)), (std::vector<Listed>{{"KEEP", 1}}));
}

} // namespace
