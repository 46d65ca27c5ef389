// One whole language pack: the texts and voices, the language's picture on
// the game's language wheel, the game's font, optionally the lettered
// textures, and the pack's description. All of it or nothing: a failure
// removes the new pack folder.
#include "langexport/export_driver.h"
#include "disc/reason_text.h"
#include "langexport/export_pack.h"
#include "langexport/export_source.h"
#include "langexport/export_text.h"
#include "langexport/langexport.h"
#include "langexport/langexport_pictures.h"

#include <cstring>
#include <new>
#include <system_error>

namespace fs = std::filesystem;

namespace
{
// Marks a language block that has no name picture in a layout; the lookups below treat such a
// block as having no picture and skip it.
constexpr int kNoSlot = -1;

// How the language wheel's name pictures are laid out in the releases known:
// the page file's origin, the text's block count, the English picture's size,
// and the slot of each block's name picture.
struct WheelLayout
{
    bool playStation;
    uint16_t blocks;
    uint32_t englishWidth, englishHeight;
    // The name picture's slot for each language block from 0 to 6. The entry at index 1 is the
    // English picture, which the matching below also uses to recognize the release.
    int slots[7];
};
// A row is chosen only when its origin and block count match, it has an English slot, and that
// slot resolves to a picture of exactly the English size given. The first such row wins.
const WheelLayout kWheelLayouts[] = {
    {false, 7, 180, 124, {kNoSlot, 46, 47, 48, kNoSlot, kNoSlot, 49}},
    {false, 7, 128, 128, {47, 46, 49, kNoSlot, kNoSlot, kNoSlot, 48}},
    {true, 6, 128, 128, {43, 41, 42, 45, 40, 44, kNoSlot}},
    {true, 7, 128, 128, {60, 59, 62, kNoSlot, kNoSlot, kNoSlot, 61}},
};

// The font picture's grid: one character per 16 x 16 cell.
const char kFontCharacters[] = " !ÓÃÓÒÔ'()Õ+,-./\n"
                               "0123456789:ÖÍ=Ì?\n"
                               "ÚABCDEFGHIJKLMNO\n"
                               "PQRSTUVWXYZÉ    \n"
                               "ÙABCDEFGHIJKLMNO\n"
                               "PQRSTUVWXYZÈ    \n"
                               "ÛABCDEFGHIJKLMNO\n"
                               "PQRSTUVWXYZÊ    \n"
                               "Ü¡0123456789    \n"
                               "ÇÑ0123456789ÀÁÂ¿\n"
                               "ÀÁÂÃÄ  ÇÈÉÊ ÌÍ  \n"
                               " ÑÒÓÔÕÖ  ÙÚÛÜ Î \n"
                               "ÀÁÂÃÄ  ÇÈÉÊ ÌÍ  \n"
                               " ÑÒÓÔÕÖ  ÙÚÛÜ  Ä\n";

// Kept untranslated here and passed through Text_Translate only where the message is produced.
const char* const kWheelUnreadable = RN_("Cannot read the Wheel level's pictures.");
const char* const kFontMissing = RN_("The game's font was not found (in Lvl-00's page file).");

// Little-endian, with no bounds check: the caller must have checked that bytes at and at + 1
// exist, for example with Within.
uint32_t Le16(const std::string& data, size_t at)
{
    return static_cast<uint32_t>(static_cast<unsigned char>(data[at]) |
                                 static_cast<unsigned char>(data[at + 1]) << 8);
}

// Two 16-bit reads, low half first: the bytes 01 02 03 04 give 0x04030201.
uint32_t Le32(const std::string& data, size_t at)
{
    return Le16(data, at) | Le16(data, at + 2) << 16;
}

// Whether `size` bytes from `at` lie within the data (no wrap-around).
bool Within(const std::string& data, uint64_t at, uint64_t size)
{
    // Compares against data.size() - at, which the first test keeps from wrapping, so at + size is
    // never computed and cannot overflow. For a 10-byte string with at 8 and size 4, 4 <= 2 fails.
    return at <= data.size() && size <= data.size() - at;
}

// Kept in the same order as the pictures, so an index found among the sizes indexes the pictures
// too.
std::vector<PictureSize> SizesOf(const std::vector<Picture>& pictures)
{
    std::vector<PictureSize> sizes;
    sizes.reserve(pictures.size());
    for (const Picture& p : pictures) sizes.push_back(PictureSize{p.width, p.height});
    return sizes;
}

// ---- Pictures ----------------------------------------------------------------
// Everything below that draws or saves a picture goes through the page-file
// picture module.

bool ReadPagePictures(const std::string& path, PageData& page, bool& playStation,
                      std::vector<Picture>& pictures)
{
    // The pictures are read only if the page file was read.
    return ReadPageFile(path, page, playStation) && ReadPictures(*page, pictures);
}

bool SavePictureRgba(const Picture& picture, const fs::path& path)
{
    // Four bytes per pixel, zero-filled. The cast to size_t comes before the multiplication so
    // that a large width times height is not worked out in 32 bits.
    std::vector<uint8_t> rgba(static_cast<size_t>(picture.width) * picture.height * 4, 0);
    PictureRgba(picture, rgba.data(), picture.width, 0, 0);
    return SaveRgbaPng(rgba.data(), picture.width, picture.height, path);
}

// Takes the last .dav file listed in Levels/Wheel under the game folder. pageFile points into
// items, which stays alive for as long as that pointer is used.
bool WriteWheel(const Language& language, const fs::path& pack, std::string& message)
{
    std::vector<Entry> items;
    std::string levels = FindEntry(GameDir(), "Levels");
    std::string wheel = levels.empty() ? std::string() : FindEntry(levels, "Wheel");
    const Entry* pageFile = nullptr;
    if (!wheel.empty() && ListFolder(wheel, items))
        for (const Entry& item : items)
            if (!item.isDir && EndsNoCase(item.name, ".dav", 5)) pageFile = &item;
    PageData page;
    bool playStation = false;
    std::vector<Picture> pictures;
    if (!pageFile || !ReadPagePictures(pageFile->path, page, playStation, pictures))
    {
        message = Text_Translate(kWheelUnreadable);
        return false;
    }

    std::vector<PictureSize> sizes = SizesOf(pictures);
    uint16_t blocks = TextBlocks();
    const WheelLayout* layout = nullptr;
    int english = -1;
    for (const WheelLayout& row : kWheelLayouts)
    {
        // The English picture's size is what tells apart layouts that share a platform and a block
        // count.
        if (row.playStation != playStation || row.blocks != blocks || row.slots[1] == kNoSlot) continue;
        int e = ResolveSlot(*page, sizes, static_cast<uint32_t>(row.slots[1]));
        if (e < 0 || sizes[static_cast<size_t>(e)].width != row.englishWidth ||
            sizes[static_cast<size_t>(e)].height != row.englishHeight)
            continue;
        layout = &row;
        english = e;
        break;
    }
    if (!layout)
    {
        message = R_("The Wheel level's pictures are laid out as no release's known.");
        return false;
    }

    int chosen = -1;
    // Falls back to the English picture when the block is out of the table, has no slot, or its
    // slot does not resolve. The log records this fallback.
    if (language.block <= 6 && layout->slots[language.block] != kNoSlot)
        chosen = ResolveSlot(*page, sizes, static_cast<uint32_t>(layout->slots[language.block]));
    if (chosen < 0)
    {
        Log("Export: the wheel has no picture of %s: English's written, to draw over",
            language.nativeName.c_str());
        chosen = english;
    }
    fs::path out = pack / "wheel.png";
    if (!SavePictureRgba(pictures[static_cast<size_t>(chosen)], out))
    {
        message = WriteFailure(out);
        return false;
    }
    return true;
}

// Looks through every level folder whose name Export_LevelName turns into Lvl-00, compared without
// regard to case. The last .dav file seen wins.
bool WriteFont(const fs::path& pack, std::string& message)
{
    std::vector<Entry> levels;
    std::string levelsDir = FindEntry(GameDir(), "Levels");
    std::string pagePath;
    if (!levelsDir.empty() && ListFolder(levelsDir, levels))
        for (const Entry& level : levels)
        {
            if (!level.isDir || !SameNoCase(Export_LevelName(level.name.c_str()), "Lvl-00")) continue;
            std::vector<Entry> items;
            if (!ListFolder(level.path, items)) continue;
            for (const Entry& item : items)
                if (!item.isDir && EndsNoCase(item.name, ".dav", 5)) pagePath = item.path;
        }

    PageData page;
    bool playStation = false;
    std::vector<Picture> pictures;
    if (pagePath.empty() || !ReadPagePictures(pagePath, page, playStation, pictures))
    {
        message = Text_Translate(kFontMissing);
        return false;
    }
    int font = FontPicture(*page, SizesOf(pictures));
    if (font < 0)
    {
        message = Text_Translate(kFontMissing);
        return false;
    }

    fs::path folder = pack / "font";
    fs::path png = folder / "font.png", characters = folder / "characters.txt";
    std::error_code ec;
    // Uses the error_code form, so a failure is reported instead of thrown. A folder that already
    // exists is not an error.
    fs::create_directories(folder, ec);
    if (ec)
    {
        message = Text_Format(R_("Cannot make %s: %s."), PathU8(folder).c_str(), ec.message().c_str());
        return false;
    }
    if (!WritePicturePng(pictures[static_cast<size_t>(font)], png))
    {
        message = WriteFailure(png);
        return false;
    }
    // sizeof counts the closing NUL, so one is taken off to leave it out of the file.
    if (!WriteFile(characters, std::string(kFontCharacters, sizeof kFontCharacters - 1)))
    {
        message = WriteFailure(characters);
        return false;
    }
    return true;
}

bool WritePackTextures(const fs::path& pack, std::string& message)
{
    return WriteTextures(pack / "textures", message);
}
} // namespace

// Bytes 20 to 23 of the page hold the directory's offset. The directory gives the slot count at +0
// and the slot list's offset at +6, and the list holds one 16-bit picture index per slot: slot 3,
// for instance, is read at slotList + 6. Any out-of-range offset, slot or picture, or a picture of
// zero width, gives -1.
int ResolveSlot(const std::string& page, const std::vector<PictureSize>& pictures, uint32_t slot)
{
    if (page.size() < 24) return -1;
    uint64_t directory = Le32(page, 20);
    if (!Within(page, directory, 14)) return -1;
    uint32_t slots = Le16(page, directory), slotList = Le32(page, directory + 6);
    if (slot >= slots || !Within(page, slotList, 2ull * slots)) return -1;
    uint32_t picture = Le16(page, slotList + 2ull * slot);
    if (picture >= pictures.size() || pictures[picture].width == 0) return -1;
    return static_cast<int>(picture);
}

// Needs the VDX7 tag and a 22-byte directory. The directory gives the slot count and picture
// count, the slot list, a table of 10-byte picture entries at +10, and a record list at +18 that
// begins with its record count.
int FontPicture(const std::string& page, const std::vector<PictureSize>& pictures)
{
    if (page.size() < 24 || page.compare(0, 4, "VDX7") != 0) return -1;
    uint64_t directory = Le32(page, 20);
    if (!Within(page, directory, 22)) return -1;
    uint32_t slots = Le16(page, directory), count = Le16(page, directory + 2);
    uint64_t slotList = Le32(page, directory + 6), table = Le32(page, directory + 10);
    uint64_t at = Le32(page, directory + 18);

    if (!Within(page, at, 4)) return -1;
    uint32_t records = Le32(page, at);
    // Caps the loop so that a corrupt count cannot make it walk too long. The Within test on each
    // step still stops it at the end of the data.
    if (records > 65536) records = 65536;
    at += 4;
    for (uint32_t i = 0; i < records; ++i)
    {
        if (!Within(page, at, 4)) return -1;
        uint32_t header = Le32(page, at);
        if (header == 0xFFFFFFFFu) return -1;
        // A header's low 16 bits are the record's type and its high 16 bits the number of 4-byte
        // words after it. Other types are stepped over whole.
        uint32_t type = header & 0xFFFF, words = header >> 16;
        if (type != 36 || words == 0)
        {
            at += 4 + 4ull * words;
            continue;
        }
        if (!Within(page, at + 4, 4)) return -1;
        // Only the first type-36 record is considered: its first word points either into the
        // picture table, so table + 35 gives picture 3, or into the slot list, where the picture
        // number is read. Anything else, or a picture that is not 256 x 224, ends the search with
        // -1.
        uint64_t target = Le32(page, at + 4);
        uint64_t number;
        if (target >= table && target < table + 10ull * count)
            number = (target - table) / 10;
        else if (target >= slotList && target < slotList + 2ull * slots && Within(page, target, 2))
            number = Le16(page, target);
        else
            return -1;
        if (number >= count || number >= pictures.size()) return -1;
        if (pictures[number].width != 256 || pictures[number].height != 224) return -1;
        return static_cast<int>(number);
    }
    return -1;
}

namespace
{
bool WriteLanguage(int index, const char* packDir, const char* packName, bool includeVoices,
                   bool includeTextures, std::string& why)
{
    const Language* language = LanguageAt(index);
    if (!language)
    {
        why = R_("No such language.");
        return false;
    }
    // Holds the read error that is reported in place of the part's own message when the export
    // fails.
    std::string refused;
    Export_TakeReadError(refused); // only this export's reads count
    PackMade made;
    if (!MakePackFolder(fs::path(packDir ? packDir : ""), made, why)) return false;
    const fs::path& pack = made.pack;
    bool ok = false, outOfMemory = false;
    try
    {
        // Parts are written in order and the first failure stops the rest, leaving its message in
        // why.
        ok = !Export_Cancelled() && WritePackParts(*language, pack, includeVoices, why) &&
             WriteWheel(*language, pack, why) && WriteFont(pack, why) &&
             (!includeTextures || WritePackTextures(pack, why));
        if (ok)
        {
            std::string description = "name = ";
            description += packName && *packName ? packName : language->nativeName;
            description += '\n';
            std::error_code ec;
            // Gets a voices line naming the language only when the pack has no voices folder of
            // its own. An error while checking also counts as no folder.
            if (!fs::exists(pack / "voices", ec)) description += "voices = " + language->nativeName + "\n";
            ok = WriteFile(pack / "language.txt", description);
            if (!ok) why = WriteFailure(pack / "language.txt");
        }
    }
    catch (const std::bad_alloc&)
    {
        // The worker must end with a message, never take the launcher down.
        ok = false;
        outOfMemory = true;
    }
    // However far a cancelled export got, it is told as cancelled.
    const bool cancelled = Export_Cancelled();
    if (cancelled) ok = false;
    // Every failure, cancellation included, removes the new pack folder, so no partial pack is
    // left.
    if (!ok) RemovePackFolder(made);
    // Later assignments override earlier ones: a read error replaces the part's message, a
    // cancellation replaces both, and running out of memory replaces all.
    if (!ok && Export_TakeReadError(refused)) why = refused;
    if (cancelled) why = kExportCancelled;
    if (outOfMemory)
    {
        Log("Export: out of memory while writing %s", PathU8(pack).c_str());
        why = Text_Format(R_("Not enough memory to export %s."), language->nativeName.c_str());
    }
    return ok;
}
} // namespace

// Copies a message out only on failure. A bad_alloc that escapes WriteLanguage, for instance while
// its message is being built, still ends with a message.
bool Export_Language(int index, const char* packDir, const char* packName, bool includeVoices,
                     bool includeTextures, char* message, unsigned messageSize)
{
    std::string why;
    bool ok;
    try
    {
        ok = WriteLanguage(index, packDir, packName, includeVoices, includeTextures, why);
    }
    catch (const std::bad_alloc&)
    {
        ok = false;
        why = R_("Not enough memory for the export.");
    }
    if (!ok) CopyMessage(message, messageSize, why);
    return ok;
}
