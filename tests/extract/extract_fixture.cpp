/*
 * Implements the extraction test helpers: temporary folders removed with their contents,
 * whole-file byte reads and writes, seeded random bytes, shell commands whose output is captured
 * through files, and hand-built raw XA sectors packed into a disc image by IsoWriter. The XA
 * helpers chain: loud or silent give a plan, xaSector turns it into raw sector bytes, and
 * writeXaImage streams those sectors into an image. runJob fills a fresh ExtractionSettings, runs
 * extractXaAudio on the calling thread, and copies its phase, error, counters and every log line
 * into a JobResult.
 */
#include "extract_fixture.h"

#include "extract/extract_driver.h"
#include "sample/iso_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

TempDir::TempDir()
{
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern goes into a writable,
    // null-terminated buffer.
    std::string pattern = (fs::temp_directory_path() / "quillmere-extract-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    path = buffer.data();
}

TempDir::~TempDir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
}

std::vector<uint8_t> readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> randomBytes(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    // Each byte is the low 8 bits of one draw, so the same size and seed always give the same
    // bytes.
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

static std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

CommandResult runCommand(const std::string& command)
{
    // The capture files live in a scratch folder that is removed only after both have been read.
    TempDir dir;
    fs::path out = dir.path / "out", err = dir.path / "err";
    // The parentheses make the redirections apply to the whole command line, even one holding
    // pipes or several commands.
    std::string line = "(" + command + ") </dev/null >" + quoted(out) + " 2>" + quoted(err);
    int raw = std::system(line.c_str());
    CommandResult result;
    // If system fails or the shell does not exit normally, status keeps its default of -1.
    if (raw != -1 && WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
    result.out = slurp(out);
    result.err = slurp(err);
    return result;
}

std::string quoted(const fs::path& path)
{
    std::string text = "'";
    // Each single quote becomes '\'' (close, escaped quote, reopen), so a'b gives 'a'\''b'.
    for (char c : path.string()) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

std::string toolPath()
{
    return QUILLMERE_TOOL;
}

std::vector<uint8_t> xaSector(const XaSectorPlan& plan)
{
    // The sync bytes are followed by a header whose mode byte (offset 15) is 2, the subheader at
    // 16 and again at 20, and 18 groups of 128 bytes starting at 24, ending at 2328. The remaining
    // bytes stay zero.
    std::vector<uint8_t> sector(2352, 0);
    const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    std::memcpy(sector.data(), sync, 12);
    sector[15] = 2;
    const uint8_t sub[4] = {plan.file, plan.channel, plan.submode, plan.coding};
    std::memcpy(sector.data() + 16, sub, 4);
    std::memcpy(sector.data() + 20, sub, 4);
    for (int g = 0; g < 18; ++g)
    {
        uint8_t* group = sector.data() + 24 + 128 * g;
        std::memset(group, plan.header, 16);
        std::memset(group + 16, plan.data, 112);
    }
    return sector;
}

XaSectorPlan loud(uint8_t channel, uint8_t coding)
{
    XaSectorPlan plan;
    plan.channel = channel;
    plan.coding = coding;
    return plan;
}

XaSectorPlan silent(uint8_t channel, uint8_t coding)
{
    XaSectorPlan plan = loud(channel, coding);
    plan.data = 0;
    return plan;
}

void writeXaImage(const fs::path& bin, const std::string& xaPath,
                  const std::vector<std::vector<uint8_t>>& sectors,
                  const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files)
{
    writeXaImage(bin, {{xaPath, sectors}}, files);
}

void writeXaImage(const fs::path& bin, const std::vector<XaFileSectors>& xaFiles,
                  const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files)
{
    IsoWriter iso;
    for (const auto& [xaPath, sectors] : xaFiles)
    {
        // The callback gets its own copy of the sectors rather than holding a reference into the
        // caller's vector.
        auto shared = std::make_shared<std::vector<std::vector<uint8_t>>>(sectors);
        uint32_t count = static_cast<uint32_t>(sectors.size());
        iso.streamedFile(xaPath, count * 2048, count, true,
                         [shared](SectorSink& sink)
                         {
                             for (const std::vector<uint8_t>& s : *shared)
                             {
                                 // The subheader is read from offset 16 and the payload from
                                 // offset 24, matching the layout xaSector writes.
                                 CdSubheader sub{s[16], s[17], s[18], s[19]};
                                 sink.form2(sub, s.data() + 24);
                             }
                         });
    }
    for (const auto& [path, bytes] : files) iso.file(path, bytes);
    FILE* out = std::fopen(bin.c_str(), "wb");
    // A failing ASSERT returns only from this helper, so callers must check for fatal failures
    // themselves.
    ASSERT_NE(out, nullptr);
    IsoOptions options;
    options.raw = true;
    options.xa = true;
    std::string error;
    bool ok = iso.write(out, options, error);
    // The file is closed before the result is checked, so a failed write does not leave it open.
    std::fclose(out);
    ASSERT_TRUE(ok) << error;
}

JobResult runJob(const fs::path& source, const fs::path& out,
                 const std::function<void(ExtractionSettings&, const std::string&)>& onLog, bool cancelFirst)
{
    ExtractionSettings settings;
    settings.source = source;
    settings.outputDir = out;
    JobResult result;
    // onLog receives settings, so a test can change them, for example set cancel, while the job
    // runs.
    settings.log = [&](const std::string& line)
    {
        result.log.push_back(line);
        if (onLog) onLog(settings, line);
    };
    if (cancelFirst) settings.cancel = true;
    result.ok = extractXaAudio(&settings);
    result.phase = settings.phase.load();
    result.error = settings.error;
    result.total = settings.total.load();
    result.written = settings.written.load();
    result.left = settings.left.load();
    result.progress = settings.progress.load();
    return result;
}

std::vector<std::string> listTree(const fs::path& root)
{
    std::vector<std::string> files;
    std::error_code ec;
    if (!fs::exists(root, ec)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root).generic_string());
    // Sorting makes the result independent of directory iteration order.
    std::sort(files.begin(), files.end());
    return files;
}
