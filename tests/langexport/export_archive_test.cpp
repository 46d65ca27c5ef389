// The language export from a disc image inside a .zip or .7z: the languages
// and the packs are those of the image itself, an archive is refused in the
// install's words, and no copy of the image is left anywhere.
#include "export_fixture.h"

#include "../extract/archive_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

using testing::HasSubstr;

namespace
{
// $TMPDIR pointed at a folder of its own while it lives.
struct OwnTmpDir
{
    TempDir dir;
    std::string before;
    bool had = false;
    OwnTmpDir()
    {
        const char* old = std::getenv("TMPDIR");
        had = old != nullptr;
        before = old ? old : "";
        setenv("TMPDIR", dir.path.c_str(), 1);
    }
    ~OwnTmpDir()
    {
        if (had)
            setenv("TMPDIR", before.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
};

// Opens `source` (an archive's image taken out beside `scratchNear`, or in
// $TMPDIR when null): its languages, or the refusal in `error`.
std::vector<std::string> languagesOf(const fs::path& source, const char* scratchNear, std::string& error)
{
    char message[1024] = "";
    std::vector<std::string> names;
    if (!Export_OpenSource(source.c_str(), message, sizeof message, scratchNear))
        error = message;
    else
        for (int i = 0; i < Export_Count(); ++i) names.push_back(Export_NameUtf8(i));
    return names;
}

// Writes language `index` of `source` into `pack`, its image (when in an
// archive) taken out beside the pack.
void exportPack(const fs::path& source, int index, const fs::path& pack)
{
    std::string error;
    ASSERT_FALSE(languagesOf(source, pack.c_str(), error).empty()) << error;
    char message[1024] = "";
    ASSERT_TRUE(Export_Language(index, pack.c_str(), nullptr, true, false, message, sizeof message))
        << message;
}
} // namespace

TEST(ExportArchive, ReadsTheImageInsideAsTheImageItself)
{
    if (!haveArchiveTools()) GTEST_SKIP() << "needs zip, 7z and python3";
    struct Case
    {
        const char* name;
        const char* make; // run in the work folder, writing ../place/<name>
        const char* image;
        int language;
    };
    const Case cases[] = {
        {"cue.zip", "zip -q ../place/cue.zip psx.cue psx.bin", "psx.bin", 1},
        {"cue.7z", "7z a -bso0 -bsp0 ../place/cue.7z psx.cue psx.bin", "psx.bin", 3},
        // An ISO one folder down, beside a file that is no image.
        {"iso.zip", "echo hello > readme.txt && zip -qr ../place/iso.zip disc readme.txt", "disc/pc.iso", 2},
        {"ISO.7Z", "7z a -bso0 -bsp0 ../place/ISO.7Z disc", "disc/pc.iso", 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ArchiveBench bench;
        OwnTmpDir tmp;
        shellIn(bench.work, c.make);
        std::string error;
        const std::vector<std::string> languages = languagesOf(bench.work / c.image, nullptr, error);
        ASSERT_EQ(languages.size(), 7u) << error;
        EXPECT_EQ(languagesOf(bench.place / c.name, nullptr, error), languages) << error;
        EXPECT_TRUE(everything(tmp.dir.path).empty());

        const fs::path packs = bench.dir.path / "packs";
        exportPack(bench.work / c.image, c.language, packs / "from-image");
        exportPack(bench.place / c.name, c.language, packs / "from-archive");
        const std::vector<std::string> files = listTree(packs / "from-image");
        ASSERT_FALSE(files.empty());
        EXPECT_EQ(listTree(packs / "from-archive"), files);
        for (const std::string& file : files)
            EXPECT_TRUE(slurp(packs / "from-image" / file) == slurp(packs / "from-archive" / file)) << file;
        // The scratch folder beside the pack went once the image was open.
        for (const std::string& path : everything(packs))
            EXPECT_TRUE(path.starts_with("from-image") || path.starts_with("from-archive")) << path;
        EXPECT_EQ(everything(bench.place), std::vector<std::string>{c.name});
        EXPECT_TRUE(everything(tmp.dir.path).empty());
    }
}

TEST(ExportArchive, RefusedArchivesSayWhyInTheInstallsWordsAndLeaveNothing)
{
    if (!haveArchiveTools()) GTEST_SKIP() << "needs zip, 7z and python3";
    for (const RefusedArchive& c : kRefusedArchives)
    {
        SCOPED_TRACE(c.name);
        ArchiveBench bench;
        OwnTmpDir tmp;
        makeRefusedArchive(bench, c);
        const fs::path pack = bench.place / "packs" / "pack";
        for (const char* near : {pack.c_str(), static_cast<const char*>(nullptr)})
        {
            std::string error;
            EXPECT_TRUE(languagesOf(bench.place / c.name, near, error).empty());
            EXPECT_THAT(error, HasSubstr(c.message));
        }
        EXPECT_EQ(everything(bench.place), std::vector<std::string>{c.name});
        EXPECT_TRUE(everything(tmp.dir.path).empty());
    }
}

// Export_Cancel while the image is taken out stops it, and its scratch
// folder goes; the next opening is not cancelled by it.
TEST(ExportArchive, CancelStopsTheTakeOut)
{
    if (!haveArchiveTools()) GTEST_SKIP() << "needs zip, 7z and python3";
    ArchiveBench bench;
    // Stored, and large enough to be taken out a megabyte at a time for a
    // while after its scratch folder is made.
    shellIn(bench.work,
            toolPath() + " sample-disc --size 24 big.cue && zip -q -0 ../place/big.zip big.cue big.bin");
    const fs::path archive = bench.place / "big.zip", pack = bench.place / "pack";
    std::atomic<bool> done{false};
    bool opened = true;
    char message[1024] = "";
    std::thread opener(
        [&]
        {
            opened = Export_OpenSource(archive.c_str(), message, sizeof message, pack.c_str());
            done = true;
        });
    while (!scratchIn(bench.place) && !done) std::this_thread::yield();
    Export_Cancel();
    opener.join();
    EXPECT_FALSE(opened);
    EXPECT_STREQ(message, kExportCancelled);
    EXPECT_EQ(everything(bench.place), std::vector<std::string>{"big.zip"});

    std::string error;
    EXPECT_EQ(languagesOf(archive, pack.c_str(), error).size(), 7u) << error;
    Export_AllowRun();
    EXPECT_EQ(everything(bench.place), std::vector<std::string>{"big.zip"});
}
