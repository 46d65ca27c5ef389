// The language export: where the game's files are read from (a folder or a
// disc image), the game's multi-language level texts and the languages they
// carry, the pack writer and the driver that makes one whole language pack.
//
// Byte strings are std::string (embedded zeros allowed). Paths inside an open
// disc image are written as the image's path, "/", and the path inside it;
// every other path goes to the file system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// ---- Source access ----------------------------------------------------------

// One listed item of a folder.
struct Entry
{
    std::string name; // the item's own name
    std::string path; // full path, usable with every operation below
    bool isDir = false;
};

// Makes `path` (a folder, a disc image, or a .zip or .7z archive holding
// one) the current source and rebuilds the language list. False with a
// message in `error` when it is neither a folder nor a readable image, the
// archive is refused (in the words of the install's), a game file in it could
// not be read ("Cannot read <path>: <reason>."), or it has no Levels folder.
// An archive's image is taken out into a scratch folder beside `scratchNear`
// (where the pack will go; under $TMPDIR when null or empty), which is gone
// again when this returns, however it returns: the image stays open, and
// readable, until the next source is opened. Export_Cancel while it is
// taken out stops it (the opening then fails with kExportCancelled). Paths
// in an archive's image are written as the archive's path, "/", and the
// path inside the image.
bool Export_OpenSource(const char* path, char* error, unsigned errorSize, const char* scratchNear = nullptr);

// The root of the current source as chosen (trailing separators removed):
// a folder path or the disc image's path. Empty before any source is opened.
const std::string& GameDir();

// Replaces `out` with the folder's items; true when the folder could be listed.
bool ListFolder(const std::string& dir, std::vector<Entry>& out);
// The path of the first item of `dir` whose name equals `name` without regard
// to ASCII letter case; empty when there is none or `dir` cannot be listed.
std::string FindEntry(const std::string& dir, const std::string& name);
// The largest file of each kind the export reads whole. The game's own are
// far smaller (level texts and the greeting file some kilobytes, page files a
// few megabytes, voices under a megabyte); the ceilings only make sure that
// every read ends and its memory stays bounded. A level text's lines each
// become a string of their own, so a file of empty lines takes some fifty
// times its size: its ceiling is the lowest.
constexpr uint64_t kLevelTextMaxBytes = uint64_t(2) << 20;
constexpr uint64_t kGreetMaxBytes = uint64_t(1) << 20;
constexpr uint64_t kPageFileMaxBytes = uint64_t(32) << 20;
constexpr uint64_t kVoiceMaxBytes = uint64_t(64) << 20;

// The whole file, without a leading UTF-8 byte-order mark. Only a regular
// file (or a link to one) of at most `limit` bytes is read: a FIFO, a device,
// a socket or a folder fails like a missing file.
bool ReadFile(const std::string& path, std::string& out, uint64_t limit = kVoiceMaxBytes);
bool Exists(const std::string& path);
// The path with the letter case of its components corrected to what exists,
// where that is needed and possible; else the path unchanged.
std::string ResolveCase(const std::string& path);
// True when `path` lies in the open disc image; `inside` is then the path in
// the image ("" for its root).
bool InDisc(const std::string& path, std::string& inside);
// Creates or truncates the file and writes the bytes; false with errno set
// when the open, a write or the close failed.
bool WriteFile(const std::filesystem::path& path, const std::string& bytes);
// "Cannot write <path>: <the system's reason>." for a write that just failed
// (from errno), and the same for a read, where errno names a reason.
std::string WriteFailure(const std::filesystem::path& path);
std::string ReadFailure(const std::string& path);
// The first read of a game file the system refused (an I/O error, not a
// missing file) since the last call, as "Cannot read <path>: <reason>.";
// false when there was none. A failure that follows one is told by it, not
// by what then seemed missing.
bool Export_TakeReadError(std::string& message);
// The path's text in UTF-8, for messages.
std::string PathU8(const std::filesystem::path& path);

// ---- Level texts and languages ----------------------------------------------

// One exportable language.
struct Language
{
    std::string nativeName;
    uint16_t block = 0;       // block of the level text files holding its lines
    uint16_t languageBit = 0; // its bit in the game's language set
    std::string voiceFolder;  // its folder under the game's Voices folder
    int32_t saveRow = -1;     // its row of saved-game messages, -1 for none
};

// Sets the source root (null means ".") and rebuilds the language list.
// Export_OpenSource calls it; it does not open a disc image itself.
void Export_Init(const char* gameDir);
int Export_Count();
// The native name of language `index`; "" outside the list. Valid until the
// next Export_Init.
const char* Export_NameUtf8(int index);
// Language `index` of the list, or null outside it.
const Language* LanguageAt(int index);

// The block count of the Wheel level's text file, 0 when there is none.
uint16_t TextBlocks();
// The first six lines (raw bytes) of group 0 of `block` of the Wheel level's
// text file; true when there are six.
bool WheelMenuLines(uint16_t block, std::vector<std::string>& out);
// Windows-1252 text to UTF-8.
std::string DecodeGame(const std::string& bytes);
// CRC-32 of zlib without the final inversion (JAMCRC), as the level text
// files store it.
uint32_t Crc32Jam(const void* data, size_t size);

// The export log: each line is passed to the callback (standard error when
// none is set). Lines longer than 1023 bytes are cut.
using ExportLogFn = void (*)(const char* line);
void Export_SetLog(ExportLogFn log);
void Export_Logf(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
void DefaultLog(const char* line);

// ---- Pack writer --------------------------------------------------------------

// Writes the new pack folder's texts (and voices when asked for). On false
// `message` holds why and what was written so far stays.
bool Export_WritePack(int index, const char* packDir, bool includeVoices, char* message,
                      unsigned messageSize);
// The PC release's name of a level folder ("LEV07" -> "Lvl-07"); other names
// unchanged. Valid until the next call; not reentrant.
const char* Export_LevelName(const char* folder);
// The launcher's own menu string `number` (1 to 9) in the row of a language
// bit; null for an unknown bit or number.
const char* ExportTables_QuillmereMenuString(unsigned languageBit, unsigned number);
// Appends one keyed entry of the pack's text files.
void WriteEntry(std::string& out, const std::string& key, const std::string& value);

// Whether `name` can name a pack folder inside the chosen output folder: one
// folder name, not empty, not "." or "..", without "/" or "\".
bool Export_PackNameOk(const char* name);

// ---- Driver -------------------------------------------------------------------

// The export's cancel: Export_Cancel (from any thread, or a signal handler)
// makes a running Export_Language stop at its next file or picture, remove
// what it made and fail with kExportCancelled; every later one too, until
// Export_AllowRun. It also stops an archive being taken out by
// Export_OpenSource.
void Export_Cancel();
void Export_AllowRun();
bool Export_Cancelled();
inline constexpr const char* kExportCancelled = "The export was cancelled.";

// Makes one whole language pack in the new folder `packDir` (and its missing
// parents); on failure, running out of memory included, what it made is
// removed again and `message` says why. `packName` may be null or empty (the
// language's native name is used).
bool Export_Language(int index, const char* packDir, const char* packName, bool includeVoices,
                     bool includeTextures, char* message, unsigned messageSize);
