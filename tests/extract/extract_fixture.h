// Helpers shared by the extraction tests: temporary folders, whole-file
// reads, running external tools, and hand-made XA sectors and images.
#pragma once

#include "extract/extract_job.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

struct TempDir
{
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    fs::path path;
};

std::vector<uint8_t> readBytes(const fs::path& path);
void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> randomBytes(size_t size, uint32_t seed);

struct CommandResult
{
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
};
// Runs a shell command line; stdin is /dev/null.
CommandResult runCommand(const std::string& command);
std::string quoted(const fs::path& path);

// The command-line tool built beside the tests.
std::string toolPath();

// A raw XA audio sector: subheader bytes and 18 sound groups whose unit
// headers are all `header` and whose data bytes are all `data`.
struct XaSectorPlan
{
    uint8_t file = 1;
    uint8_t channel = 0;
    uint8_t submode = 0x64;
    uint8_t coding = 0; // mono, 37800 Hz, 4-bit
    uint8_t header = 0x00;
    uint8_t data = 0x11; // every nibble 1: loud
};
std::vector<uint8_t> xaSector(const XaSectorPlan& plan);
XaSectorPlan loud(uint8_t channel, uint8_t coding = 0);
XaSectorPlan silent(uint8_t channel, uint8_t coding = 0);

// A raw (2352-byte Mode 2) image holding one XA file at `xaPath` made of the
// given sectors, and optionally more small files.
void writeXaImage(const fs::path& bin, const std::string& xaPath,
                  const std::vector<std::vector<uint8_t>>& sectors,
                  const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files = {});
// The same with several XA files, in this order on the disc.
using XaFileSectors = std::pair<std::string, std::vector<std::vector<uint8_t>>>;
void writeXaImage(const fs::path& bin, const std::vector<XaFileSectors>& xaFiles,
                  const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files = {});

// Runs extractXaAudio on a fresh record for `source` into `out`.
struct JobResult
{
    bool ok = false;
    ExtractionPhase phase = ExtractionPhase::Idle;
    std::string error;
    int32_t total = 0, written = 0, left = 0;
    float progress = 0;
    std::vector<std::string> log;
};
JobResult runJob(const fs::path& source, const fs::path& out,
                 const std::function<void(ExtractionSettings&, const std::string&)>& onLog = {},
                 bool cancelFirst = false);

// Paths of the regular files below `root`, relative, '/' separators, sorted.
std::vector<std::string> listTree(const fs::path& root);
