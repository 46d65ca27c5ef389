// The game's level text files: how many language blocks the release carries,
// which languages can be exported, the conversion of the game's Windows-1252
// text, the export log, and the opening of a source, which rebuilds the
// language list.
#include "langexport/export_source.h"
#include "disc/reason_text.h"
#include "langexport/export_text.h"
#include "langexport/langexport.h"

#include <zlib.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace
{
struct Block
{
    const char* nativeName;
    uint16_t languageBit;
    const char* voiceFolder;
    int32_t saveRow;
};

// Indexed by block number: the order in which every level text file holds
// its languages.
const Block kBlocks[7] = {
    {"Français", 2, "French", -1},
    {"English", 1, "English", 0},
    {"Español", 16, "Spanish", 1},
    {"Italiano", 32, "Italian", 2},
    {"Deutsch", 4, "German", -1},
    {"Nederlands", 8, "Dutch", -1},
    {"Português Brasileiro", 64, "Brazilian", 3},
};
constexpr uint16_t kKnownBlocks = 7;

// A Portuguese release puts its text in block 6 and leaves English copies in
// blocks 1 to 3; its voices are in a folder of their own.
const Block kTranslation = {"Português", 64, "port", -1};

// Windows-1252 bytes 0x80 to 0x9F; the five it leaves unassigned keep their
// own value, as Latin-1 would.
const uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::vector<Language> s_langs;
ExportLogFn s_log = DefaultLog;
thread_local std::vector<std::string>* t_heldLines = nullptr;

uint16_t Le16(const std::string& data, size_t at)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(data[at]) |
                                 static_cast<unsigned char>(data[at + 1]) << 8);
}

// The items of Levels/Wheel in listing order; false without that folder.
bool WheelItems(std::vector<Entry>& items)
{
    items.clear();
    std::string levels = FindEntry(GameDir(), "Levels");
    if (levels.empty()) return false;
    std::string wheel = FindEntry(levels, "Wheel");
    if (wheel.empty()) return false;
    return ListFolder(wheel, items);
}

// The first readable Wheel level text file of at least `minSize` bytes.
bool WheelText(size_t minSize, bool skipFolders, std::string& data)
{
    std::vector<Entry> items;
    if (!WheelItems(items)) return false;
    for (const Entry& item : items)
    {
        if (skipFolders && item.isDir) continue;
        if (!EndsNoCase(item.name, ".mlt", 5)) continue;
        if (ReadFileExact(item.path, data, kLevelTextMaxBytes) && data.size() >= minSize) return true;
    }
    return false;
}

void AddLanguage(const Block& row, uint16_t block)
{
    s_langs.push_back(Language{row.nativeName, block, row.languageBit, row.voiceFolder, row.saveRow});
    Log("Export: %s (text block %u)", row.nativeName, static_cast<unsigned>(block));
}

void VLog(const char* format, va_list args)
{
    char line[1024];
    std::vsnprintf(line, sizeof line, format, args);
    if (t_heldLines)
        t_heldLines->push_back(line);
    else
        s_log(line);
}
} // namespace

uint32_t Crc32Jam(const void* data, size_t size)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    const Bytef* bytes = static_cast<const Bytef*>(data);
    while (size > 0)
    {
        uInt chunk = static_cast<uInt>(size > 0x40000000u ? 0x40000000u : size);
        crc = crc32(crc, bytes, chunk);
        bytes += chunk;
        size -= chunk;
    }
    return ~static_cast<uint32_t>(crc);
}

uint16_t TextBlocks()
{
    std::string data;
    if (!WheelText(12, true, data)) return 0;
    return Le16(data, 8);
}

bool MenuLinesOf(const std::string& data, uint16_t block, std::vector<std::string>& out)
{
    out.clear();
    if (data.size() < 17) return false;
    uint16_t blocks = Le16(data, 8), groups = Le16(data, 10);
    if (block >= blocks || groups == 0) return false;

    size_t at = 16;
    for (uint32_t b = 0; b <= block; ++b)
        for (uint32_t g = 0; g < groups; ++g)
        {
            if (at >= data.size()) return false;
            unsigned lines = static_cast<unsigned char>(data[at++]);
            for (unsigned l = 0; l < lines; ++l)
            {
                size_t end = data.find('\0', at);
                if (end == std::string::npos) return false;
                if (b == block && g == 0 && out.size() < 6) out.push_back(data.substr(at, end - at));
                at = end + 1;
            }
        }
    return out.size() == 6;
}

bool WheelMenuLines(uint16_t block, std::vector<std::string>& out)
{
    out.clear();
    std::string data;
    if (!WheelText(17, false, data)) return false;
    return MenuLinesOf(data, block, out);
}

void Export_Init(const char* gameDir)
{
    s_langs.clear();
    SetGameDir(gameDir ? gameDir : ".");
    uint16_t n = TextBlocks();

    std::vector<std::string> english, block6;
    bool portuguese = WheelMenuLines(1, english) && WheelMenuLines(6, block6) && english == block6;

    uint16_t count = n < kKnownBlocks ? n : kKnownBlocks;
    if (portuguese)
    {
        for (uint16_t b = 0; b < count; ++b)
            if (b != 1 && b != 2 && b != 3 && b != 6) AddLanguage(kBlocks[b], b);
        AddLanguage(kTranslation, 6);
    }
    else
        for (uint16_t b = 0; b < count; ++b) AddLanguage(kBlocks[b], b);

    if (n > kKnownBlocks)
        Log("Export: %s: the level text has %u blocks, past the %u languages known: not listed",
            GameDir().c_str(), static_cast<unsigned>(n), static_cast<unsigned>(kKnownBlocks));
}

bool Export_OpenSource(const char* path, char* error, unsigned errorSize, const char* scratchNear)
{
    std::string root = path ? path : "";
    while (root.size() > 1 && (root.back() == '/' || root.back() == '\\')) root.pop_back();

    std::string message, stale;
    Export_TakeReadError(stale); // one left from before is not this source's
    if (!OpenSourceRoot(root, scratchNear ? scratchNear : "", message))
    {
        CopyMessage(error, errorSize, message);
        return false;
    }
    Export_Init(root.c_str());
    // A game file the system refused to read leaves the languages unknown,
    // and may be why the Levels folder seems missing: it is told first.
    if (Export_TakeReadError(message))
    {
        s_langs.clear();
        CopyMessage(error, errorSize, message);
        return false;
    }
    if (FindEntry(GameDir(), "Levels").empty())
    {
        CopyMessage(error, errorSize,
                    Text_Format(R_("%s has no Levels folder: it is not the game's files."), root.c_str()));
        return false;
    }
    return true;
}

int Export_Count()
{
    return static_cast<int>(s_langs.size());
}

const char* Export_NameUtf8(int index)
{
    const Language* language = LanguageAt(index);
    return language ? language->nativeName.c_str() : "";
}

const Language* LanguageAt(int index)
{
    if (index < 0 || index >= Export_Count()) return nullptr;
    return &s_langs[static_cast<size_t>(index)];
}

std::string DecodeGame(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (char c : bytes)
    {
        unsigned char byte = static_cast<unsigned char>(c);
        uint32_t code = byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : byte;
        if (code < 0x80)
            out.push_back(static_cast<char>(code));
        else if (code < 0x800)
        {
            out.push_back(static_cast<char>(0xC0 | code >> 6));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
        else
        {
            out.push_back(static_cast<char>(0xE0 | code >> 12));
            out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return out;
}

void DefaultLog(const char* line)
{
    // One write per line, so that lines of two threads do not interleave.
    std::fprintf(stderr, "%s\n", line);
}

void HoldLogLines(std::vector<std::string>* lines)
{
    t_heldLines = lines;
}

static std::atomic<bool> s_cancel{false};

void Export_Cancel()
{
    s_cancel.store(true);
    CancelTakeOut();
}

void Export_AllowRun()
{
    s_cancel.store(false);
}

bool Export_Cancelled()
{
    return s_cancel.load(std::memory_order_relaxed);
}

void Export_SetLog(ExportLogFn log)
{
    s_log = log ? log : DefaultLog;
}

void Export_Logf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VLog(format, args);
    va_end(args);
}

void Log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VLog(format, args);
    va_end(args);
}
