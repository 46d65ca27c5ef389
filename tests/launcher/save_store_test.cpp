/*
 * Tests the save store: picking the save folder from given environment values or a portable
 * install, checking a folder without writing, key file paths, the binary key file, reading damaged
 * files, recovering a leftover temporary file, and resetting saves. The helpers build key files
 * byte by byte in the layout the store writes: a 12-byte header of magic, version and record
 * count, then records of name length, name, type, data length and data, all numbers little-endian.
 * The SaveStore fixture empties the test save folder before each test, so each one starts with no
 * key files and the folder absent. Tests that take write permission away give it back before they
 * end, so the scratch folder can still be cleared.
 */
#include "launcher/save_store.h"
#include "test_save_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace
{

Bytes ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this a variable rather than a function declaration; a file that
    // cannot be opened reads as no bytes.
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const Bytes& bytes)
{
    // Makes the parent folders first, so a key file can be planted before the store has made the
    // save folder.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

void PutU32(Bytes& b, uint32_t v)
{
    // Low byte first: 0x01020304 is pushed as 04 03 02 01.
    for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(v >> (8 * i)));
}

void PutRecord(Bytes& b, const std::string& name, uint32_t type, const std::string& data)
{
    // A record holds no terminator for the name; "A", type 1, "one" takes 4 + 1 + 4 + 4 + 3 = 16
    // bytes.
    PutU32(b, (uint32_t)name.size());
    b.insert(b.end(), name.begin(), name.end());
    PutU32(b, type);
    PutU32(b, (uint32_t)data.size());
    b.insert(b.end(), data.begin(), data.end());
}

Bytes Header(uint32_t count, uint32_t version = 1)
{
    // Magic, version and count make the 12-byte header; the "cut inside the header" case below
    // keeps only 10 of them.
    Bytes b = {'G', 'Z', 'W', 'K'};
    PutU32(b, version);
    PutU32(b, count);
    return b;
}

std::string KeyFile(const char* name)
{
    char path[1024];
    EXPECT_TRUE(Save_KeyPath(name, path));
    return path;
}

std::string Query(SaveKey* key, const char* name, long* status = nullptr, uint32_t* type = nullptr)
{
    char data[256];
    uint32_t length = sizeof data;
    // The length goes in as the buffer's room and comes back as the value's size; only a SAVE_OK
    // result has data to copy, so callers that care about failure pass status.
    long s = Save_QueryValue(key, name, type, data, &length);
    if (status) *status = s;
    return s == SAVE_OK ? std::string(data, length) : std::string();
}

class SaveStore : public ::testing::Test
{
protected:
    void SetUp() override { ClearTestSaveDir(); }
};

} // namespace

// Save_DirFrom gets the three environment values as arguments, so no real environment is touched:
// the save folder override is used as given, then the XDG data folder, then HOME with
// ".local/share", then the current folder, each followed by "/Orvantis/Grazenwood DX7"; an empty
// value counts as unset, and no "/" is added after a value that already ends in a separator.
TEST(SaveDir, FollowsTheEnvironment)
{
    struct Case
    {
        const char *saveDir, *xdg, *home, *expected;
    } const cases[] = {
        {"/srv/saves", "/x", "/home/a", "/srv/saves"},                 // used unchanged, nothing appended
        {"/srv/saves/", nullptr, nullptr, "/srv/saves/"},              //
        {"", "/data", "/home/a", "/data/Orvantis/Grazenwood DX7"},     // empty counts as unset
        {nullptr, "/data/", nullptr, "/data/Orvantis/Grazenwood DX7"}, // no doubled "/"
        {nullptr, "", "/home/a", "/home/a/.local/share/Orvantis/Grazenwood DX7"},
        {nullptr, nullptr, "/home/a/", "/home/a/.local/share/Orvantis/Grazenwood DX7"},
        {nullptr, nullptr, "C:\\Users\\a\\", "C:\\Users\\a\\.local/share/Orvantis/Grazenwood DX7"},
        {nullptr, nullptr, nullptr, "./Orvantis/Grazenwood DX7"},
        {nullptr, nullptr, "", "./Orvantis/Grazenwood DX7"},
    };
    for (const Case& c : cases)
    {
        char out[1024];
        Save_DirFrom(c.saveDir, c.xdg, c.home, out);
        // A null value is printed as "-" so a failing case can be told apart.
        EXPECT_STREQ(out, c.expected) << (c.saveDir ? c.saveDir : "-") << " " << (c.xdg ? c.xdg : "-") << " "
                                      << (c.home ? c.home : "-");
    }
}

TEST(SaveDir, LongValuesStayWithinTheBuffer)
{
    char out[1024];
    std::string huge(3000, 'a');
    Save_DirFrom(huge.c_str(), nullptr, nullptr, out);
    // 3000 bytes are cut to 1023 characters plus the terminator.
    EXPECT_EQ(strlen(out), 1023u);

    // A HOME of 1011 bytes gets no ".local/share"; only the first component fits.
    std::string home = "/" + std::string(1010, 'h');
    // Components are added whole or not at all, and a skipped one does not stop later ones: 1011 +
    // 13 for "/.local/share" is 1024, too long, but 1011 + 9 for "/Orvantis" is 1020; adding
    // "/Grazenwood DX7" would give 1035.
    Save_DirFrom(nullptr, nullptr, home.c_str(), out);
    EXPECT_EQ(std::string(out), home + "/Orvantis");

    std::string shorter = "/" + std::string(990, 'h');
    // 991 + 13 is 1004 and + 9 is 1013, but + 15 for "/Grazenwood DX7" would be 1028, so that last
    // one is left off.
    Save_DirFrom(nullptr, nullptr, shorter.c_str(), out);
    EXPECT_EQ(std::string(out), shorter + "/.local/share/Orvantis"); // room for one component only
}

TEST(SaveDir, PortableInstall)
{
    const fs::path base = fs::path(TestScratchDir()) / "portable";
    const fs::path withFile = base / "with", without = base / "without", folderNamed = base / "folder";
    fs::create_directories(withFile);
    fs::create_directories(without);
    // A folder named portable.txt is set up so that only a plain file of that name may make the
    // install portable.
    fs::create_directories(folderNamed / "portable.txt");
    WriteAll((withFile / "portable.txt").string(), {});
    const std::string userdata = (withFile / "userdata").string();
    struct Case
    {
        const char* what;
        const char* saveDir;
        std::string programDir;
        const char* expected; // nullptr: not portable
    } const cases[] = {
        {"portable.txt", nullptr, withFile.string(), userdata.c_str()},
        {"a base path ends in /", nullptr, withFile.string() + "/", userdata.c_str()},
        {"empty GZW_SAVE_DIR counts as unset", "", withFile.string(), userdata.c_str()},
        {"GZW_SAVE_DIR wins", "/srv/saves", withFile.string(), nullptr},
        {"no portable.txt", nullptr, without.string(), nullptr},
        {"a folder named portable.txt", nullptr, folderNamed.string(), nullptr},
        {"no program folder", nullptr, "", nullptr},
        {"a program folder too long to add to", nullptr, "/" + std::string(1005, 'p'), nullptr},
    };
    for (const Case& c : cases)
    {
        // The sentinel shows that the output is left as it was whenever the result is 0.
        char out[1024] = "untouched";
        int portable = Save_PortableDirFrom(c.saveDir, c.programDir.c_str(), out);
        EXPECT_EQ(portable, c.expected ? 1 : 0) << c.what;
        EXPECT_STREQ(out, c.expected ? c.expected : "untouched") << c.what;
    }
    // With every argument null the call answers 0 and has no buffer to write to.
    EXPECT_EQ(Save_PortableDirFrom(nullptr, nullptr, nullptr), 0);
}

// Whether a folder can take key files is answered without writing anything.
TEST(SaveDir, CheckDir)
{
    const fs::path base = fs::path(TestScratchDir()) / "check";
    fs::create_directories(base / "folder");
    WriteAll((base / "file").string(), {'x'});
    struct Case
    {
        const char* what;
        fs::path dir;
        long status;
        int reason;
    } const cases[] = {
        {"an existing folder", base / "folder", SAVE_OK, 0},
        {"a folder still to be made", base / "new" / "deeper", SAVE_OK, 0},
        {"separators at the end", base / "new" / "deeper" / "", SAVE_OK, 0},
        {"a file in its place", base / "file", SAVE_CANNOT_WRITE, ENOTDIR},
        {"below a file", base / "file" / "userdata", SAVE_CANNOT_WRITE, ENOTDIR},
        {"a relative folder", "quillmere-no-such-folder/saves", SAVE_OK, 0},
    };
    for (const Case& c : cases)
    {
        // Starting at -1 shows that the reason is written on success too, as 0.
        int reason = -1;
        EXPECT_EQ(Save_CheckDir(c.dir.c_str(), &reason), c.status) << c.what;
        EXPECT_EQ(reason, c.reason) << c.what;
    }
    // The folders still to be made were judged only; none was created.
    EXPECT_FALSE(fs::exists(base / "new"));

    if (geteuid() == 0) return; // root writes into read-only folders of a writable medium
    // Read and enter but not write, so making "saves" inside must fail with EACCES.
    fs::permissions(base / "folder", fs::perms::owner_read | fs::perms::owner_exec);
    int reason = 0;
    EXPECT_EQ(Save_CheckDir((base / "folder" / "saves").c_str(), &reason), SAVE_CANNOT_WRITE);
    EXPECT_EQ(reason, EACCES);
    // Write permission goes back so the scratch folder can be removed by later tests.
    fs::permissions(base / "folder", fs::perms::owner_all);
}

TEST_F(SaveStore, ChosenFolderHoldsTheKeyFiles)
{
    const fs::path userdata = fs::path(TestScratchDir()) / "app" / "userdata";
    // The chosen folder replaces the environment's one, and Save_Dir reports it unchanged.
    Save_SetDir(userdata.c_str());
    EXPECT_EQ(std::string(Save_Dir()), userdata.string());
    SaveKey* key = Save_OpenKey("");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(Save_SetValue(key, "Width", 1, "1280", 5), SAVE_OK);
    Save_CloseKey(key);
    EXPECT_TRUE(fs::exists(userdata / "_app.dat")); // the folder is made on the first store

    // A folder that cannot be made: the store's own error, nothing written elsewhere.
    const fs::path blocked = fs::path(TestScratchDir()) / "blocked";
    // A plain file at "blocked" means "blocked/userdata" can never be made.
    WriteAll(blocked.string(), {'x'});
    Save_SetDir((blocked / "userdata").c_str());
    EXPECT_EQ(Save_OpenKey(""), nullptr);
    const KeyRecord none[1] = {};
    // Even zero records need the folder; the one-element array gives a non-null pointer with
    // nothing in use.
    EXPECT_EQ(Save_Store(KeyFile("").c_str(), none, 0), SAVE_CANNOT_WRITE);

    Save_SetDir(nullptr); // back to GZW_SAVE_DIR
    EXPECT_EQ(KeyFile(""), TestSaveDir() + "/_app.dat");
    // The failed stores did not fall back to making the default folder.
    EXPECT_FALSE(fs::exists(TestSaveDir()));
}

TEST_F(SaveStore, KeyPaths)
{
    EXPECT_EQ(KeyFile(nullptr), TestSaveDir() + "/_app.dat");
    EXPECT_EQ(KeyFile(""), TestSaveDir() + "/_app.dat");
    EXPECT_EQ(KeyFile("Progress"), TestSaveDir() + "/Progress.dat");
    char out[1024];
    EXPECT_FALSE(Save_KeyPath(std::string(1100, 'k').c_str(), out));
    // With a 40-byte save folder, room is 977 and the path is 40 + 1 + 977 + 4 = 1022 bytes; one
    // more byte of name is refused.
    size_t room = 1018 - TestSaveDir().size() - 1; // longest name whose path still takes ".dat"
    EXPECT_TRUE(Save_KeyPath(std::string(room, 'k').c_str(), out));
    EXPECT_FALSE(Save_KeyPath(std::string(room + 1, 'k').c_str(), out));
}

TEST_F(SaveStore, ExistsCreatesNothingAndOpenCreatesAnEmptyKeyFile)
{
    // Asking whether a key exists neither creates the file nor the folder.
    EXPECT_EQ(Save_KeyExists(""), 0);
    EXPECT_FALSE(fs::exists(TestSaveDir()));

    SaveKey* key = Save_OpenKey("");
    ASSERT_NE(key, nullptr);
    // A new key file holds only the header, with a count of 0.
    EXPECT_EQ(ReadAll(KeyFile("")), Header(0));
    EXPECT_EQ(Save_KeyExists(""), 1);
    Save_CloseKey(key);
}

TEST_F(SaveStore, ValuesRoundTripAndNamesIgnoreAsciiCase)
{
    SaveKey* key = Save_OpenKey("Config");
    ASSERT_NE(key, nullptr);
    // Lengths here include the terminating NUL, so "1920" is stored as 5 bytes and read back with
    // it.
    ASSERT_EQ(Save_SetValue(key, "Width", 1, "1920", 5), SAVE_OK);
    ASSERT_EQ(Save_SetValue(key, "Blob", 7, "\0\1\2", 3), SAVE_OK);
    ASSERT_EQ(Save_SetValue(key, "Empty", 3, "", 0), SAVE_OK);
    // The file below shows the replaced value at the old position under the old spelling "Width".
    ASSERT_EQ(Save_SetValue(key, "WIDTH", 1, "640", 4), SAVE_OK); // replaces, keeps the stored name

    long status;
    uint32_t type = 0;
    EXPECT_EQ(Query(key, "width", &status, &type), std::string("640", 4));
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(Query(key, "blob", &status, &type), std::string("\0\1\2", 3));
    EXPECT_EQ(type, 7u);
    EXPECT_EQ(Query(key, "Empty", &status), "");
    EXPECT_EQ(status, SAVE_OK);
    Query(key, "Missing", &status);
    EXPECT_EQ(status, SAVE_NOT_FOUND);
    // Only ASCII letters fold.
    ASSERT_EQ(Save_SetValue(key, "\xc3\xa9t\xc3\xa9", 1, "x", 1), SAVE_OK);
    // "é" and "É" differ in bytes outside ASCII, so the lookup misses.
    Query(key, "\xc3\x89T\xc3\x89", &status);
    EXPECT_EQ(status, SAVE_NOT_FOUND);

    // Records stay in the order first set, four in all after the replacement.
    Bytes expected = Header(4);
    PutRecord(expected, "Width", 1, std::string("640", 4));
    PutRecord(expected, "Blob", 7, std::string("\0\1\2", 3));
    PutRecord(expected, "Empty", 3, "");
    PutRecord(expected, "\xc3\xa9t\xc3\xa9", 1, "x");
    EXPECT_EQ(ReadAll(KeyFile("Config")), expected);
    // The store writes through a temporary file, which must not be left after a good store.
    EXPECT_FALSE(fs::exists(KeyFile("Config") + ".tmp"));
    Save_CloseKey(key);
}

TEST_F(SaveStore, QueryReportsTheLengthAndRefusesSmallBuffers)
{
    SaveKey* key = Save_OpenKey("");
    ASSERT_EQ(Save_SetValue(key, "GameDir", 1, "/games/gzw", 11), SAVE_OK);

    char buffer[16];
    memset(buffer, '#', sizeof buffer);
    uint32_t length = 10;
    // Ten bytes of room for an 11-byte value: the call asks for more and reports the size it
    // needs.
    EXPECT_EQ(Save_QueryValue(key, "GameDir", nullptr, buffer, &length), SAVE_MORE_DATA);
    EXPECT_EQ(length, 11u);
    EXPECT_EQ(buffer[0], '#'); // nothing copied

    length = 0;
    uint32_t type = 0;
    // A null buffer with a length of 0 is a size query and still succeeds, giving the type as
    // well.
    EXPECT_EQ(Save_QueryValue(key, "GameDir", &type, nullptr, &length), SAVE_OK); // size query
    EXPECT_EQ(length, 11u);
    EXPECT_EQ(type, 1u);

    length = 11;
    // Exactly 11 bytes of room is enough, the NUL included.
    EXPECT_EQ(Save_QueryValue(key, "GameDir", nullptr, buffer, &length), SAVE_OK);
    EXPECT_STREQ(buffer, "/games/gzw");
    Save_CloseKey(key);
}

// Damaged, foreign and hostile key files: they read as no values, or as the
// values before the damage, and never make the store allocate what the file
// does not hold.
TEST_F(SaveStore, DamagedFilesReadAsTheirIntactPart)
{
    Bytes good = Header(3);
    PutRecord(good, "A", 1, "one");
    PutRecord(good, "B", 1, "two");
    // The offset where the third record begins; the cut below ends 7 bytes into it, inside its
    // name length and name.
    size_t beforeThird = good.size();
    PutRecord(good, "C", 1, "three");

    // Puts any count and version in front of the given records, so each header check can be tried
    // alone.
    auto withCount = [](uint32_t n, Bytes tail, uint32_t version = 1)
    {
        Bytes b = Header(n, version);
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    Bytes oneRecord;
    PutRecord(oneRecord, "A", 1, "one");
    Bytes hugeName, hugeData, bigClaim;
    // A name length of 4097, one above the 4096 limit the case names.
    PutU32(hugeName, 4097);
    hugeName.insert(hugeName.end(), 4097, 'n');
    PutRecord(hugeData, "A", 1, "one");
    // A second record with name "D", type 1 and a data length one above 64 MiB.
    PutU32(hugeData, 1), hugeData.push_back('D'), PutU32(hugeData, 1), PutU32(hugeData, 64 * 1024 * 1024 + 1);
    PutRecord(bigClaim, "A", 1, "one");
    // Exactly 64 MiB is within the limit, but the file holds none of it, so the record must be
    // dropped without allocating that much.
    PutU32(bigClaim, 1), bigClaim.push_back('D'), PutU32(bigClaim, 1), PutU32(bigClaim, 64 * 1024 * 1024);

    struct Case
    {
        const char* what;
        Bytes file;
        bool loads;
        std::vector<std::string> names;
    } const cases[] = {
        {"intact", good, true, {"A", "B", "C"}},
        {"cut inside the third record",
         Bytes(good.begin(), good.begin() + (long)beforeThird + 7),
         true,
         {"A", "B"}},
        {"cut right after the count", Header(3), true, {}},
        {"cut inside the header", Bytes(good.begin(), good.begin() + 10), false, {}},
        {"empty file", {}, false, {}},
        {"foreign magic",
         []
         {
             Bytes b = Header(0);
             b[0] = 'X';
             return b;
         }(),
         false,
         {}},
        {"version 2", withCount(1, oneRecord, 2), false, {}},
        {"version 0", withCount(1, oneRecord, 0), false, {}},
        {"count above the limit", withCount(100001, oneRecord), false, {}},
        {"count at the limit, one record present", withCount(100000, oneRecord), true, {"A"}},
        {"count of four billion", withCount(0xffffffff, oneRecord), false, {}},
        {"name longer than 4096",
         withCount(2,
                   [&]
                   {
                       Bytes b = oneRecord;
                       b.insert(b.end(), hugeName.begin(), hugeName.end());
                       return b;
                   }()),
         true,
         {"A"}},
        {"data longer than 64 MiB", withCount(2, hugeData), true, {"A"}},
        {"64 MiB claimed by a tiny file", withCount(2, bigClaim), true, {"A"}},
        {"more records claimed than present", withCount(50, oneRecord), true, {"A"}},
    };
    for (const Case& c : cases)
    {
        std::string path = TestSaveDir() + "/case.dat";
        WriteAll(path, c.file);
        uint32_t count = 12345;
        // The count starts at 12345 to show that a refused file sets it to 0, so the loop below
        // reads no records.
        KeyRecord* records = Save_Load(path.c_str(), &count);
        EXPECT_EQ(records != nullptr, c.loads) << c.what;
        std::vector<std::string> names;
        for (uint32_t i = 0; i < count; ++i) names.push_back(records[i].name);
        EXPECT_EQ(names, c.names) << c.what;
        // Freeing is done with the null result as well.
        Save_FreeRecords(records, count);
    }
}

TEST_F(SaveStore, WritingOverADamagedFileKeepsWhatSurvived)
{
    Bytes file = Header(3);
    PutRecord(file, "A", 1, "one");
    PutRecord(file, "B", 1, "two");
    // Dropping the last 2 bytes cuts B's data, so only A survives the read.
    file.resize(file.size() - 2); // B is cut short
    WriteAll(KeyFile(""), file);
    SaveKey* key = Save_OpenKey("");
    // Setting a value reads the file again, keeps A, drops the damaged B and appends C, giving a
    // count of 2.
    ASSERT_EQ(Save_SetValue(key, "C", 1, "new", 3), SAVE_OK);
    Bytes expected = Header(2);
    PutRecord(expected, "A", 1, "one");
    PutRecord(expected, "C", 1, "new");
    EXPECT_EQ(ReadAll(KeyFile("")), expected);

    // A version-2 file is replaced by a version-1 file holding only the new value.
    Bytes v2 = Header(1, 2);
    PutRecord(v2, "A", 1, "one");
    WriteAll(KeyFile(""), v2);
    // The version-2 file reads as no values, so only the new one is written.
    ASSERT_EQ(Save_SetValue(key, "Width", 1, "800", 4), SAVE_OK);
    expected = Header(1);
    PutRecord(expected, "Width", 1, std::string("800", 4));
    EXPECT_EQ(ReadAll(KeyFile("")), expected);
    Save_CloseKey(key);
}

TEST_F(SaveStore, LeftoverTemporaryFileIsRecovered)
{
    Bytes file = Header(1);
    PutRecord(file, "Width", 1, std::string("1280", 5));
    WriteAll(KeyFile("") + ".tmp", file); // a crash between remove and rename

    EXPECT_EQ(Save_KeyExists(""), 0); // only the key file itself counts
    SaveKey* key = Save_OpenKey("");
    ASSERT_NE(key, nullptr);
    // Opening moves the temporary file into place byte for byte.
    EXPECT_EQ(ReadAll(KeyFile("")), file);
    EXPECT_FALSE(fs::exists(KeyFile("") + ".tmp"));
    EXPECT_EQ(Query(key, "Width"), std::string("1280", 5));
    Save_CloseKey(key);
}

TEST_F(SaveStore, UnwritableFolderReportsStatus5)
{
    if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
    fs::create_directories(TestSaveDir());
    SaveKey* key = Save_OpenKey("");
    ASSERT_NE(key, nullptr);
    // Without write permission the temporary file cannot be made, so the store fails with
    // SAVE_CANNOT_WRITE.
    fs::permissions(TestSaveDir(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(Save_SetValue(key, "Width", 1, "1", 2), SAVE_CANNOT_WRITE);
    fs::permissions(TestSaveDir(), fs::perms::owner_all);
    Save_CloseKey(key);
}

TEST_F(SaveStore, UnreplaceableKeyFileReportsStatus5)
{
    // The key file's place is taken by a folder: the rename cannot replace it.
    fs::create_directories(KeyFile("Setup") + "/inside");
    const KeyRecord none[1] = {};
    // The rename onto a folder that holds something leaves EISDIR in errno.
    EXPECT_EQ(Save_Store(KeyFile("Setup").c_str(), none, 0), SAVE_CANNOT_WRITE);
    EXPECT_EQ(errno, EISDIR);
    // The temporary file does not stay, to be read back as the key later.
    EXPECT_FALSE(fs::exists(KeyFile("Setup") + ".tmp"));
    SaveKey key;
    // A key set up by hand with only its path shows that setting a value goes by that path.
    strcpy(key.path, KeyFile("Setup").c_str());
    EXPECT_EQ(Save_SetValue(&key, "A", 1, "x", 1), SAVE_CANNOT_WRITE);
}

TEST_F(SaveStore, DeleteAndResetSaves)
{
    for (const char* name : {"", "Progress", "Config", "Setup", "CfgGame", "Other"})
        Save_CloseKey(Save_OpenKey(name));
    WriteAll(KeyFile("Config") + ".tmp", Header(0));

    char failed[1024] = "x";
    // On success the result is 0 and the failed path is emptied; only Progress, Config, Setup and
    // CfgGame are deleted.
    EXPECT_EQ(Launcher_ResetSaves(failed), 0);
    EXPECT_STREQ(failed, "");
    for (const char* name : {"Progress", "Config", "Setup", "CfgGame"})
        EXPECT_EQ(Save_KeyExists(name), 0) << name;
    EXPECT_EQ(Save_KeyExists(""), 1); // the launcher's options stay
    EXPECT_EQ(Save_KeyExists("Other"), 1);
    EXPECT_TRUE(fs::exists(KeyFile("Config") + ".tmp")); // a leftover temporary file is not touched

    EXPECT_EQ(Save_DeleteKey("Other"), SAVE_OK);
    // A second delete of the same key finds nothing.
    EXPECT_EQ(Save_DeleteKey("Other"), SAVE_NOT_FOUND);
    // A name too long for a path is reported as not found.
    EXPECT_EQ(Save_DeleteKey(std::string(1100, 'k').c_str()), SAVE_NOT_FOUND);

    // A key file that cannot be deleted (a folder with something in it
    // stands at its place) is named with the reason; the others still go.
    for (const char* name : {"Progress", "Config", "Setup", "CfgGame"}) Save_CloseKey(Save_OpenKey(name));
    fs::remove(KeyFile("Config"));
    fs::create_directories(KeyFile("Config") + "/inside");
    // The result is the errno of the removal that failed, and its path is written out; the other
    // three keys are still deleted.
    EXPECT_EQ(Launcher_ResetSaves(failed), ENOTEMPTY);
    EXPECT_EQ(failed, KeyFile("Config"));
    for (const char* name : {"Progress", "Setup", "CfgGame"}) EXPECT_EQ(Save_KeyExists(name), 0) << name;
    fs::remove_all(KeyFile("Config"));
}
