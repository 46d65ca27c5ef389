// What the pack writer offers the export's own files beyond langexport.h; not
// for other modules.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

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
