// Helpers of the page-file, picture and converter tests: a scratch folder,
// whole files, the command-line tool, the export log, and little-endian
// byte building for hand-made page files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pagetest
{
namespace fs = std::filesystem;

struct Scratch
{
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    fs::path path;
};

std::string readAll(const fs::path& path);
void writeAll(const fs::path& path, const std::string& bytes);
std::string bytesOf(const std::vector<uint8_t>& v);

struct RunResult
{
    int status = -1;
    std::string out, err;
};
// Runs the command-line tool with the given argument text (already quoted).
RunResult runTool(const std::string& args);
RunResult runShell(const std::string& command);
std::string quoted(const fs::path& path);

// Captures the export log for its lifetime.
struct LogLines
{
    LogLines();
    ~LogLines();
    std::vector<std::string> lines;
};

// Little-endian byte building.
struct Bytes
{
    std::string b;
    Bytes& u8(uint8_t v);
    Bytes& u16(uint16_t v);
    Bytes& u32(uint32_t v);
    Bytes& text(const std::string& s);
    Bytes& zeros(size_t n);
    Bytes& padTo4();
    size_t size() const { return b.size(); }
    void put16(size_t at, uint16_t v);
    void put32(size_t at, uint32_t v);
};

// RGBA of a PNG file decoded by an independent reader (python3 zlib and the
// PNG filter rules); empty on failure. width/height set from IHDR.
std::vector<uint8_t> pythonPngRgba(const fs::path& png, uint32_t& width, uint32_t& height);
// True when pngcheck accepts the file (true when pngcheck is not installed).
bool pngcheckAccepts(const fs::path& png);
} // namespace pagetest
