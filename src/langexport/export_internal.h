// Helpers shared by the export module's own files; not for other modules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Sets the source root that GameDir() returns.
void SetGameDir(const std::string& dir);
// ReadFile without dropping a leading byte-order mark: for copies and for
// files whose first bytes are a checksum.
bool ReadFileExact(const std::string& path, std::string& out, uint64_t limit);
// ASCII letters compared without regard to case; other bytes must be equal.
bool SameNoCase(const std::string& a, const std::string& b);
// Copies `text` into a caller's message buffer, cut to fit, always terminated.
void CopyMessage(char* buffer, unsigned size, const std::string& text);
// Whether `name` ends in `suffix` (ASCII case ignored) and is at least
// `minLength` bytes long.
bool EndsNoCase(const std::string& name, const char* suffix, size_t minLength);

// One line of the export log (Export_Logf under its in-module name).
void Log(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
// While `lines` is set on a thread, that thread's log lines are kept in it
// instead of being passed on, so that the thread that asked for work done on
// a helper thread logs it in its own order; null passes them on again.
void HoldLogLines(std::vector<std::string>* lines);

// What reading one language's lines from a level text file gave.
enum class LevelText
{
    Ok,       // lines read (none for a file without a body)
    NoBlock,  // the file has no block of that number: no lines
    Damaged,  // too short for its header, or a checksum does not match
    CutShort, // a count byte or a line's end is missing before the block ends
};
// The lines of `block`, one list per group, converted to UTF-8.
LevelText ReadLevelLines(const std::string& data, uint16_t block,
                         std::vector<std::vector<std::string>>& groups);
// The first six lines (raw) of group 0 of `block` of a level text file; true
// when there are six. No checksum is tested.
bool MenuLinesOf(const std::string& data, uint16_t block, std::vector<std::string>& out);
// Appends the entries of a greeting file's records of one language; false
// when it is not a greeting file.
bool GreetEntries(const std::string& greet, uint16_t languageBit, std::string& out);
// What MakePackFolder made: the pack folder (empty until it is made) and the
// missing parents it made on the way, outermost first.
struct PackMade
{
    std::filesystem::path pack;
    std::vector<std::filesystem::path> parents;
};
// Makes the new pack folder, with its missing parents and its text folder.
// The pack folder itself is made by one call that fails when anything is at
// its place ("<given path> is already there."), so that nothing of the
// user's is ever taken for ours.
bool MakePackFolder(const std::filesystem::path& pack, PackMade& made, std::string& message);
// Removes what MakePackFolder made, and nothing more (errors are ignored).
void RemovePackFolder(const PackMade& made);
struct Language;
// The pack writer's part after the folder is made: voices, level texts,
// Menus.txt and Saves.txt.
bool WritePackParts(const Language& language, const std::filesystem::path& pack, bool includeVoices,
                    std::string& message);

// A decoded picture's size; width 0 marks a picture that could not be decoded.
struct PictureSize
{
    uint32_t width = 0;
    uint32_t height = 0;
};
// The picture that slot `slot` of a PC-layout page file names, or -1 when the
// slot is outside the slot list or names no decoded picture.
int ResolveSlot(const std::string& page, const std::vector<PictureSize>& pictures, uint32_t slot);
// The font picture of a PC-layout page file: the picture the first record of
// type 36 points at, when it is 256 x 224; else -1.
int FontPicture(const std::string& page, const std::vector<PictureSize>& pictures);
