// Helpers of the language export tests: game folders and disc images of our
// own making, level text files, page files, and the export log.
#pragma once

#include "../extract/extract_fixture.h"
#include "langexport/langexport.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Blocks of groups of lines (Windows-1252 bytes): a level text file's content.
using TextPlan = std::vector<std::vector<std::vector<std::string>>>;

// A level text file with correct checksums.
std::string levelText(const TextPlan& blocks);
// `count` blocks of a Wheel text: group 0 holds six menu words that differ by
// block, group 1 one line naming the block.
TextPlan wheelBlocks(int count);

std::string slurp(const fs::path& path);
// Writes a file, making its folders.
void put(const fs::path& path, const std::string& bytes);
std::string bytesOf(const std::vector<uint8_t>& bytes);

// Collects the export log while it lives.
struct LogLines
{
    LogLines();
    ~LogLines();
    std::vector<std::string> lines;
    bool has(const std::string& line) const;
};

// A disc image of the files below `folder` (an ISO with a Joliet tree, or a
// raw BIN when `raw`).
void writeImage(const fs::path& folder, const fs::path& image, bool raw = false);

// Page files in the PC layout. Every picture sits on a page of its own, in
// format 1555, filled with a colour of its own (see pictureColour).
struct PagePlan
{
    std::vector<std::pair<uint16_t, uint16_t>> pictures; // width, height
    std::vector<uint16_t> slots;                         // picture numbers
    // Records: a type and its words. A word kTableRef + p stands for the file
    // offset of picture table entry p, kSlotRef + s for that of slot s.
    std::vector<std::pair<uint16_t, std::vector<uint32_t>>> records;
};
constexpr uint32_t kTableRef = 0x80000000u;
constexpr uint32_t kSlotRef = 0x40000000u;
constexpr uint16_t kNoPicture = 0xFFFF;
std::string pageFile(const PagePlan& plan);
// The 1555 pixel that fills picture `index`, and the RGBA it is shown as.
uint16_t pictureColour(size_t index);
uint32_t pictureRgba(size_t index);
// A decoded PNG file's size and its pixel colours (RGBA, red in the top byte).
struct PngPixels
{
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};
PngPixels readPng(const fs::path& path);

// The Wheel page of the PC release whose English picture is 180 x 124, with
// the name pictures of English, Spanish, Italian and Brazilian Portuguese
// (pictures 0 to 3) in their slots.
PagePlan wheelPagePc180();
// A Lvl-00 page whose first type-36 record points at the 256 x 224 font
// (picture 1).
PagePlan fontPage();

// A game folder with a seven-block text: Levels/Wheel (text and page file),
// Levels/Lvl-00 (text and font page), Levels/LEV07 (text), a greeting file of
// our own and English and Italian voices.
void writeGame(const fs::path& root);
// The lines of the Lvl-00 and LEV07 texts: "<level> <block>.<group>.<line>".
std::string levelLine(const std::string& level, int block, int group, int line);

// Gives every level of an installed game the sample page file of its
// release: the PlayStation's own layout (with a wheel and a font) when
// `playStation`, else the PC's.
void useSamplePages(const fs::path& game, bool playStation);

// Opens a source, failing the test when it is refused.
void openSource(const fs::path& path);

// Parses a pack text file back into its keys and values; `ok` false when it is
// not well formed.
std::vector<std::pair<std::string, std::string>> readEntries(const std::string& text, bool& ok);
