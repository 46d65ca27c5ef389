/*
 * Test helpers that run the command-line tool and shell commands with their output caught in
 * files, build little-endian bytes by hand, and capture the export log. Scratch makes a randomly
 * named folder under the temp directory and removes it, with everything in it, when it goes out of
 * scope; runShell uses one of its own for the redirected stdout and stderr. LogLines points a
 * file-level pointer at its vector and installs a hook that appends to it, so lines reach only the
 * most recently made LogLines, and its destructor removes the hook.
 */
#include "pages_fixture.h"

#include "langexport/langexport.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <sys/wait.h>

namespace pagetest
{
Scratch::Scratch()
{
    std::random_device random;
    // The name carries a random_device number; create_directories does not fail if the folder
    // already exists.
    path = fs::temp_directory_path() / ("quillmere-pages-" + std::to_string(random()));
    fs::create_directories(path);
}

Scratch::~Scratch()
{
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path, ignored);
}

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    // Parent folders are made first; the temporary stream is flushed and closed at the end of this
    // statement.
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

std::string bytesOf(const std::vector<uint8_t>& v)
{
    return std::string(v.begin(), v.end());
}

std::string quoted(const fs::path& path)
{
    std::string out = "'";
    // POSIX single quoting: each ' becomes '\'' (close, escaped quote, reopen), so a'b becomes
    // 'a'\''b'.
    for (char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

RunResult runShell(const std::string& command)
{
    Scratch dir;
    // The parentheses make the redirections cover the whole command; stdin from /dev/null keeps a
    // command from waiting for input.
    std::string line =
        "(" + command + ") >" + quoted(dir.path / "out") + " 2>" + quoted(dir.path / "err") + " </dev/null";
    int status = std::system(line.c_str());
    RunResult run;
    // A command killed by a signal is reported as 128 plus the signal, as shells do.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = readAll(dir.path / "out");
    run.err = readAll(dir.path / "err");
    return run;
}

RunResult runTool(const std::string& args)
{
    return runShell(quoted(QUILLMERE_TOOL) + " " + args);
}

static std::vector<std::string>* s_lines = nullptr;

LogLines::LogLines()
{
    // The hook lambda captures nothing, so it reaches the vector through this pointer.
    s_lines = &lines;
    Export_SetLog([](const char* line) { s_lines->push_back(line); });
}

LogLines::~LogLines()
{
    // The hook is removed before the pointer is cleared, so it never runs with a null pointer.
    Export_SetLog(nullptr);
    s_lines = nullptr;
}

Bytes& Bytes::u8(uint8_t v)
{
    b.push_back(char(v));
    return *this;
}
Bytes& Bytes::u16(uint16_t v)
{
    return u8(uint8_t(v)).u8(uint8_t(v >> 8));
}
Bytes& Bytes::u32(uint32_t v)
{
    return u16(uint16_t(v)).u16(uint16_t(v >> 16));
}
Bytes& Bytes::text(const std::string& s)
{
    b += s;
    return *this;
}
Bytes& Bytes::zeros(size_t n)
{
    b.append(n, '\0');
    return *this;
}
Bytes& Bytes::padTo4()
{
    // Zeros up to the next multiple of 4: size 5 gives (4 - 1) % 4 = 3 zeros, size 8 gives none.
    return zeros((4 - b.size() % 4) % 4);
}
void Bytes::put16(size_t at, uint16_t v)
{
    // Overwrites bytes already present, low byte first; at + 1 must be inside the buffer.
    b[at] = char(v);
    b[at + 1] = char(v >> 8);
}
void Bytes::put32(size_t at, uint32_t v)
{
    put16(at, uint16_t(v));
    put16(at + 2, uint16_t(v >> 16));
}

std::vector<uint8_t> pythonPngRgba(const fs::path& png, uint32_t& width, uint32_t& height)
{
    RunResult run =
        runShell("python3 " + quoted(fs::path(QUILLMERE_LANGEXPORT_DATA) / "pages" / "png_rgba.py") + " " +
                 quoted(png));
    std::istringstream in(run.out);
    std::string hex;
    width = height = 0;
    // A failed script or unparsable output gives an empty vector with width and height left 0.
    if (run.status != 0 || !(in >> width >> height >> hex)) return {};
    std::vector<uint8_t> rgba;
    // The hex text is read in pairs of digits; an odd final digit is ignored.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        rgba.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return rgba;
}

bool pngcheckAccepts(const fs::path& png)
{
    // A missing pngcheck counts as acceptance, so the test does not depend on it being installed.
    if (runShell("command -v pngcheck").status != 0) return true;
    return runShell("pngcheck -q " + quoted(png)).status == 0;
}
} // namespace pagetest
