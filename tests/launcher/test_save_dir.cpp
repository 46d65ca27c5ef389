/*
 * Creates one temporary folder per test process, points GZW_SAVE_DIR at its saves subfolder, and
 * removes the whole temporary folder when the static instance is destroyed at exit; the scratch
 * folder is that temporary folder itself.
 */
#include "test_save_dir.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace
{
struct SaveDir
{
    std::string path;
    SaveDir()
    {
        char tmpl[] = "/tmp/quillmere-test-XXXXXX";
        // If mkdtemp fails, path stays empty and s_ready is false.
        if (mkdtemp(tmpl)) path = std::string(tmpl) + "/saves";
        setenv("GZW_SAVE_DIR", path.c_str(), 1);
    }
    ~SaveDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(path).parent_path(), ec);
    }
};
SaveDir& Instance()
{
    static SaveDir dir;
    return dir;
}
// Before main, so nothing can compute the save folder before it is set.
const bool s_ready = !Instance().path.empty();
} // namespace

const std::string& TestSaveDir()
{
    return Instance().path;
}

void ClearTestSaveDir()
{
    std::error_code ec;
    std::filesystem::remove_all(TestSaveDir(), ec);
}

std::string TestScratchDir()
{
    return std::filesystem::path(TestSaveDir()).parent_path().string();
}
