/*
 * Builds made-up game folders and the files in them for the export tests, and reads back what an
 * export writes. Level texts come from the sample generator. pageFile lays out a PC-style page
 * file whose pictures are each filled with one colour chosen by index, so pictureRgba tells which
 * picture a PNG shows. The export log reaches a test through the static s_lines pointer, which the
 * newest LogLines sets and any LogLines destructor clears, so only one should live at a time.
 */
#include "export_fixture.h"

#include "sample/iso_writer.h"
#include "sample/sample_disc.h"
#include "sample/sample_pages.h"
#include "resources/png_io.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

std::string levelText(const TextPlan& blocks)
{
    return bytesOf(sampleLevelText(blocks));
}

TextPlan wheelBlocks(int count)
{
    TextPlan blocks;
    for (int b = 0; b < count; ++b)
    {
        std::vector<std::string> menu;
        for (int l = 0; l < 6; ++l) menu.push_back("menu " + std::to_string(b) + "." + std::to_string(l));
        blocks.push_back({menu, {"wheel block " + std::to_string(b)}});
    }
    return blocks;
}

// A missing or unreadable file gives an empty string, because the failed stream yields no
// characters.
std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void put(const fs::path& path, const std::string& bytes)
{
    writeBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

std::string bytesOf(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Points at the living LogLines' vector; while it is null, collect drops each line.
static std::vector<std::string>* s_lines = nullptr;

static void collect(const char* line)
{
    if (s_lines) s_lines->push_back(line);
}

LogLines::LogLines()
{
    // The pointer is set before collect is registered, so the first logged line already has a
    // home; the destructor undoes the two steps in the opposite order.
    s_lines = &lines;
    Export_SetLog(collect);
}

LogLines::~LogLines()
{
    Export_SetLog(nullptr);
    s_lines = nullptr;
}

bool LogLines::has(const std::string& line) const
{
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

// Paths are stored in generic form, with forward slashes, relative to `folder`. Folders are added
// as entries of their own, so empty folders appear in the image too.
void writeImage(const fs::path& folder, const fs::path& image, bool raw)
{
    IsoWriter iso;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
    {
        std::string relative = fs::relative(entry.path(), folder).generic_string();
        if (entry.is_directory())
            iso.folder(relative);
        else
            iso.file(relative, readBytes(entry.path()));
    }
    IsoOptions options;
    options.joliet = true;
    options.raw = raw;
    FILE* out = std::fopen(image.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::string error;
    bool ok = iso.write(out, options, error);
    // The file is closed before `ok` is checked, because a failed ASSERT returns at once.
    std::fclose(out);
    ASSERT_TRUE(ok) << error;
}

// Writes the low byte first; any bits above 16 are dropped.
static void le16(std::string& out, uint32_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8 & 0xFF));
}

static void le32(std::string& out, uint32_t v)
{
    le16(out, v & 0xFFFF);
    le16(out, v >> 16);
}

// Each channel is 5 bits and the top bit stays clear. For index 1, r = 8, g = 18 and b = 20, which
// gives 8 << 10 | 18 << 5 | 20 = 8788.
uint16_t pictureColour(size_t index)
{
    uint32_t r = (index * 5 + 3) & 31, g = (index * 11 + 7) & 31, b = (index * 3 + 17) & 31;
    return static_cast<uint16_t>(r << 10 | g << 5 | b);
}

uint32_t pictureRgba(size_t index)
{
    uint32_t v = pictureColour(index);
    // Each 5-bit channel is scaled to 8 bits by integer division, rounding down. For index 1 this
    // gives 65, 148 and 164, so the result is 0x4194A4FF with full alpha.
    uint32_t r = (v >> 10 & 31) * 255 / 31, g = (v >> 5 & 31) * 255 / 31, b = (v & 31) * 255 / 31;
    return r << 24 | g << 16 | b << 8 | 255;
}

std::string pageFile(const PagePlan& plan)
{
    const uint32_t slots = static_cast<uint32_t>(plan.slots.size());
    const uint32_t count = static_cast<uint32_t>(plan.pictures.size());
    // The header is 46 bytes: "VDX7", 16 zero bytes, then nine fields. Slots take 2 bytes each and
    // table entries 10. For fontPage, with 2 slots and 2 pictures, the table starts at 50 and the
    // records at 70.
    const uint32_t slotList = 46, table = slotList + 2 * slots, records = table + 10 * count;
    std::string recordBytes;
    le32(recordBytes, static_cast<uint32_t>(plan.records.size()));
    for (const auto& record : plan.records)
    {
        le32(recordBytes, record.first | static_cast<uint32_t>(record.second.size()) << 16);
        for (uint32_t word : record.second)
        {
            // kTableRef is tested first because it is the larger base, so a table reference is
            // never read as a slot reference. In fontPage, kTableRef + 1 becomes 50 + 10 = 60.
            if (word >= kTableRef)
                word = table + 10 * (word - kTableRef);
            else if (word >= kSlotRef)
                word = slotList + 2 * (word - kSlotRef);
            le32(recordBytes, word);
        }
    }
    // The record list ends with an all-ones word, and the picture pages start right after it.
    le32(recordBytes, 0xFFFFFFFFu);
    const uint32_t pages = records + static_cast<uint32_t>(recordBytes.size());

    std::string out = "VDX7";
    out.append(16, '\0');
    le32(out, 24);
    le16(out, slots);
    le16(out, count);
    le16(out, count);
    le32(out, slotList);
    le32(out, table);
    le32(out, pages);
    le32(out, records);
    for (uint16_t slot : plan.slots) le16(out, slot);
    for (uint32_t p = 0; p < count; ++p)
    {
        le16(out, 0);
        le16(out, plan.pictures[p].first);
        le16(out, 0);
        le16(out, plan.pictures[p].second);
        le16(out, p);
    }
    out += recordBytes;
    // Each page has a 10-byte header, then w times h 16-bit pixels, all set to the picture's
    // colour.
    for (uint32_t p = 0; p < count; ++p)
    {
        auto [w, h] = plan.pictures[p];
        le16(out, 0);
        le16(out, w);
        le16(out, 0);
        le16(out, h);
        le16(out, 1);
        for (uint32_t i = 0; i < uint32_t(w) * h; ++i) le16(out, pictureColour(p));
    }
    return out;
}

PngPixels readPng(const fs::path& path)
{
    PngPixels out;
    std::string bytes = slurp(path);
    PngImage image;
    // When decoding fails, the result has zero size and no pixels, so the size checks fail.
    if (!Png_Decode(bytes.data(), bytes.size(), image)) return out;
    out.width = image.width;
    out.height = image.height;
    // RGBA bytes are packed in the same order pictureRgba uses; a trailing partial pixel is
    // ignored.
    for (size_t i = 0; i + 3 < image.rgba.size(); i += 4)
        out.pixels.push_back(uint32_t(image.rgba[i]) << 24 | uint32_t(image.rgba[i + 1]) << 16 |
                             uint32_t(image.rgba[i + 2]) << 8 | image.rgba[i + 3]);
    return out;
}

PagePlan wheelPagePc180()
{
    PagePlan plan;
    plan.pictures = {{180, 124}, {100, 60}, {90, 50}, {80, 40}};
    // Slots 0 to 45 name no picture, so only slots 46 to 49 resolve.
    plan.slots.assign(50, kNoPicture);
    plan.slots[46] = 0;
    plan.slots[47] = 1;
    plan.slots[48] = 2;
    plan.slots[49] = 3;
    return plan;
}

PagePlan fontPage()
{
    PagePlan plan;
    plan.pictures = {{32, 32}, {256, 224}};
    plan.slots = {1, 0};
    // A type-5 record comes first, so the search must pass over it to reach the type-36 record
    // that names table entry 1.
    plan.records = {{5, {1, 2}}, {36, {kTableRef + 1}}};
    return plan;
}

std::string levelLine(const std::string& level, int block, int group, int line)
{
    return level + " " + std::to_string(block) + "." + std::to_string(group) + "." + std::to_string(line);
}

// Each of the seven blocks has two lines in group 0 and an empty group 1. Group 2 holds a line
// starting with "@", an empty line, and a line ending in two bytes above 0x7F.
static TextPlan levelBlocks(const std::string& level)
{
    TextPlan blocks;
    for (int b = 0; b < 7; ++b)
        blocks.push_back(
            {{levelLine(level, b, 0, 0), levelLine(level, b, 0, 1)},
             {},
             {"@" + levelLine(level, b, 2, 0), "", levelLine(level, b, 2, 2) + " caf\xe9 \x80"}});
    return blocks;
}

void writeGame(const fs::path& root)
{
    put(root / "Levels/Wheel/wheel.mlt", levelText(wheelBlocks(7)));
    put(root / "Levels/Wheel/wheel.dav", pageFile(wheelPagePc180()));
    put(root / "Levels/Lvl-00/Lvl-00.mlt", levelText(levelBlocks("Lvl-00")));
    put(root / "Levels/Lvl-00/Lvl-00.dav", pageFile(fontPage()));
    put(root / "Levels/LEV07/LEV07.MLT", levelText(levelBlocks("LEV07")));

    // The greeting file is a signature, a record count of 4, and then an id, a length and bytes
    // for each record. The lengths count the trailing NUL bytes.
    std::string greet = "GREETINGV1.0";
    const std::pair<uint32_t, std::string> records[] = {
        {0x01001001, std::string("Hello", 6)},
        {0x01001020, std::string("Ciao \x80", 7)},
        {0x02040020, std::string("Due\nrighe\0\0", 11)},
        {0x01001002, std::string("Salut", 6)},
    };
    le32(greet, 4);
    for (const auto& [id, text] : records)
    {
        le32(greet, id);
        le32(greet, static_cast<uint32_t>(text.size()));
        greet += text;
    }
    put(root / "References/GREET_txt.BSM", greet);

    put(root / "Voices/English/hello.wav", "RIFF english");
    put(root / "Voices/Italian/ciao.wav", "RIFF italian");
    put(root / "Voices/Italian/bom.wav", "\xEF\xBB\xBFRIFF with a mark");
    put(root / "Voices/Italian/more/deeper.wav", "RIFF not copied");
}

void openSource(const fs::path& path)
{
    char error[1024] = "";
    ASSERT_TRUE(Export_OpenSource(path.c_str(), error, sizeof error)) << error;
}

std::vector<std::pair<std::string, std::string>> readEntries(const std::string& text, bool& ok)
{
    std::vector<std::pair<std::string, std::string>> entries;
    // The text must end in a newline, so no empty last line is ever split off.
    ok = text.empty() || text.back() == '\n';
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    auto isKey = [](const std::string& line)
    { return !line.empty() && line[0] == '@' && line.compare(0, 2, "@@"); };
    for (size_t i = 0; i < lines.size();)
    {
        if (!isKey(lines[i]))
        {
            ok = false;
            return entries;
        }
        std::string key = lines[i].substr(1);
        std::vector<std::string> value;
        for (++i; i < lines.size() && !isKey(lines[i]); ++i)
            value.push_back(lines[i].compare(0, 2, "@@") == 0 ? lines[i].substr(1) : lines[i]);
        // A value needs at least one line plus an empty closing line. For example,
        // "@name\nEnglish\n\n" gives the value ["English", ""], which becomes "English". When
        // parsing fails, the entries read so far are returned.
        if (value.size() < 2 || !value.back().empty())
        {
            ok = false;
            return entries;
        }
        value.pop_back();
        std::string joined;
        for (size_t v = 0; v < value.size(); ++v) joined += (v ? "\n" : "") + value[v];
        entries.emplace_back(key, joined);
    }
    return entries;
}

void useSamplePages(const fs::path& game, bool playStation)
{
    for (const auto& level : fs::directory_iterator(game / "Levels"))
    {
        const std::string name = level.path().filename().string();
        // For the PlayStation, the Wheel and Lvl-00 folders are looked up as WHEEL and LEV00, and
        // other folders by their own names.
        const std::vector<uint8_t> pages = playStation ? samplePagesPsx(name == "Wheel"    ? "WHEEL"
                                                                        : name == "Lvl-00" ? "LEV00"
                                                                                           : name)
                                                       : samplePagesPc(name);
        for (const auto& entry : fs::directory_iterator(level))
        {
            const std::string ext = entry.path().extension().string();
            // Only page files directly in each level folder are replaced, whether the extension is
            // upper or lower case.
            if (ext == ".DAV" || ext == ".dav") writeBytes(entry.path(), pages);
        }
    }
}
