// Runs a fuzz target over files and folders of inputs, without libFuzzer, so
// that the seed corpus is replayed by every test run (and under the sanitizers).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static bool RunFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return true;
}

int main(int argc, char** argv)
{
    int count = 0;
    for (int i = 1; i < argc; ++i)
    {
        std::error_code ec;
        if (std::filesystem::is_directory(argv[i], ec))
        {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[i]))
                if (entry.is_regular_file() && RunFile(entry.path())) ++count;
        }
        else if (!RunFile(argv[i]))
        {
            fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        else
            ++count;
    }
    printf("replayed %d inputs\n", count);
    return 0;
}
