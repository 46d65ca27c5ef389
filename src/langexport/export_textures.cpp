#include "langexport/langexport.h"
#include "langexport/export_text.h"
#include "langexport/export_workers.h"
#include "langexport/langexport_pictures.h"
#include "disc/reason_text.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>

namespace
{
// One release's level and where its lettered pictures are.
struct LetteredLevel
{
    const char* release;
    const char* level;
    uint16_t pictures;   // picture count of the level's page file in that release
    uint16_t firstPlace; // run in kLetteredPlaces
    uint16_t placeCount;
};

struct LetteredPlace
{
    uint16_t picture;
    uint16_t width, height;
    uint64_t hash; // the picture's hash in that release
};

// A sign the game draws from several pictures; written whole.
struct LetteredSign
{
    const char* name;
    uint16_t width, height;
    uint16_t firstPiece, pieceCount; // run in kLetteredPieces
};

// A piece fills its cell of the sign: the signs are as large as their pieces
// laid side by side, which is also how the pieces that are places measure.
struct LetteredPiece
{
    uint64_t hash;
    uint16_t column, row;
    uint16_t width, height;
};

// One line of the data file: a level (`isLevel`) or a place of the level
// before it.
struct LetteredRow
{
    bool isLevel;
    const char* release;
    const char* level;
    uint16_t pictures;
    LetteredPlace place;
};

constexpr LetteredRow kLetteredRows[] = {
#define LEVEL(release, level, pictures) {true, release, level, pictures, {}},
#define PLACE(picture, width, height, hash) {false, nullptr, nullptr, 0, {picture, width, height, hash##ull}},
#include "langexport/lettered_places.def"
#undef LEVEL
#undef PLACE
};

constexpr size_t CountRows(bool levels)
{
    size_t n = 0;
    for (const LetteredRow& row : kLetteredRows) n += row.isLevel == levels;
    return n;
}

// The rows of the data file as the two tables the matching walks: the levels
// with the run of places each owns, and the places.
constexpr std::array<LetteredLevel, CountRows(true)> MakeLevels()
{
    std::array<LetteredLevel, CountRows(true)> levels{};
    size_t level = 0, place = 0;
    for (const LetteredRow& row : kLetteredRows)
    {
        if (row.isLevel)
            levels[level++] = {row.release, row.level, row.pictures, uint16_t(place), 0};
        else
        {
            if (level == 0) throw "a PLACE comes before any LEVEL";
            LetteredLevel& owner = levels[level - 1];
            if (row.place.picture >= owner.pictures) throw "a PLACE names a picture past its level's count";
            ++owner.placeCount;
            ++place;
        }
    }
    for (const LetteredLevel& l : levels)
        if (l.placeCount == 0) throw "a LEVEL has no PLACE";
    return levels;
}

constexpr std::array<LetteredPlace, CountRows(false)> MakePlaces()
{
    std::array<LetteredPlace, CountRows(false)> places{};
    size_t n = 0;
    for (const LetteredRow& row : kLetteredRows)
        if (!row.isLevel) places[n++] = row.place;
    return places;
}

constexpr auto kLetteredLevels = MakeLevels();
constexpr auto kLetteredPlaces = MakePlaces();

constexpr LetteredSign kLetteredJoined[] = {
    {"studio-logo", 192, 126, 0, 6},
    {"acme-training-zone", 256, 64, 6, 4},
    {"acme-training-zone-hub", 128, 31, 10, 4},
    {"acme-training-zone-playstation", 128, 32, 14, 4},
    {"acme-snowboard", 128, 64, 18, 2},
    {"acme-snowboard-playstation", 64, 32, 20, 2},
    {"acme-studio", 128, 63, 22, 2},
    {"base", 128, 63, 24, 2},
    {"game-over-playstation", 112, 64, 26, 2},
};

constexpr LetteredPiece kLetteredPieces[] = {
    {0xfb434bc17bda2106ull, 0, 0, 64, 63},   {0x47ad412be57a8e2eull, 64, 0, 64, 63},
    {0x8182437fb64a95e3ull, 128, 0, 64, 63}, {0x7b67c7ca99461829ull, 0, 63, 64, 63},
    {0x4122be0d122e94bbull, 64, 63, 64, 63}, {0x6bab2a11e3ef7526ull, 128, 63, 64, 63},
    {0xd21bf50e76464f0full, 0, 0, 64, 64},   {0x8126701ac437a638ull, 64, 0, 64, 64},
    {0xad98a6a7a75d6cdcull, 128, 0, 64, 64}, {0xab8299a671473bb1ull, 192, 0, 64, 64},
    {0xc8a16adf3743e22dull, 0, 0, 32, 31},   {0x8dc0cfd1fa6fd6ccull, 32, 0, 32, 31},
    {0x4c6ba3b71c245a65ull, 64, 0, 32, 31},  {0x82e6a71b550760feull, 96, 0, 32, 31},
    {0x559e0bfac030aba3ull, 0, 0, 32, 32},   {0x609c3ae193021dd4ull, 32, 0, 32, 32},
    {0x7c2f894302bc49f7ull, 64, 0, 32, 32},  {0x63f88ce9742a0d5full, 96, 0, 32, 32},
    {0x8a099f62d4968b5full, 0, 0, 64, 64},   {0xbb24820d2035524full, 64, 0, 64, 64},
    {0xdb2ab369d388264dull, 0, 0, 32, 32},   {0xd36b8ca68bfb2ae2ull, 32, 0, 32, 32},
    {0xcac7fb685bb7fa80ull, 0, 0, 64, 63},   {0x218b579053e5d67full, 64, 0, 64, 63},
    {0x4bba7094842cd150ull, 0, 0, 64, 63},   {0x794aa48636b97b53ull, 64, 0, 64, 63},
    {0xa6ad69dd630e283eull, 0, 0, 56, 64},   {0x14fc70a31a491814ull, 56, 0, 56, 64},
};

// The pieces of every sign cover it exactly, and a piece that is also a
// place has the place's size: the sizes are what tells which pictures can be
// lettered at all.
constexpr bool PiecesFitTheirSigns()
{
    for (const LetteredSign& sign : kLetteredJoined)
    {
        uint64_t area = 0;
        for (uint32_t k = 0; k < sign.pieceCount; ++k)
        {
            const LetteredPiece& piece = kLetteredPieces[sign.firstPiece + k];
            if (piece.column + piece.width > sign.width || piece.row + piece.height > sign.height)
                return false;
            area += uint64_t(piece.width) * piece.height;
        }
        if (area != uint64_t(sign.width) * sign.height) return false;
    }
    for (const LetteredPiece& piece : kLetteredPieces)
        for (const LetteredPlace& place : kLetteredPlaces)
            if (place.hash == piece.hash && (place.width != piece.width || place.height != piece.height))
                return false;
    return true;
}
static_assert(PiecesFitTheirSigns(), "a lettered piece does not fill its cell of its sign");

// The sizes of every known lettered picture, as width << 16 | height, sorted.
// Built once and never freed, as the table below: an export still running
// when the process exits (the display gone) reads them after the runtime has
// begun destroying statics.
const std::vector<uint32_t>& LetteredSizes()
{
    static const std::vector<uint32_t>& s_sizes = *new std::vector<uint32_t>(
        []
        {
            std::vector<uint32_t> sizes;
            for (const LetteredPlace& place : kLetteredPlaces)
                sizes.push_back(uint32_t(place.width) << 16 | place.height);
            for (const LetteredPiece& piece : kLetteredPieces)
                sizes.push_back(uint32_t(piece.width) << 16 | piece.height);
            std::sort(sizes.begin(), sizes.end());
            sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
            return sizes;
        }());
    return s_sizes;
}

// Whether a picture of this size can carry a known hash: the hash covers the
// size, so only pictures of a known lettered picture's size are worth hashing
// (and copying out of their pages).
bool CanBeLettered(uint32_t width, uint32_t height)
{
    if (width > 0xFFFF || height > 0xFFFF) return false;
    const std::vector<uint32_t>& sizes = LetteredSizes();
    return std::binary_search(sizes.begin(), sizes.end(), width << 16 | height);
}

// The known lettered hashes, sorted: every place's and every piece's.
const std::vector<uint64_t>& LetteredPictures()
{
    static const std::vector<uint64_t>& s_hashes = *new std::vector<uint64_t>(
        []
        {
            std::vector<uint64_t> hashes;
            for (const LetteredPlace& place : kLetteredPlaces) hashes.push_back(place.hash);
            for (const LetteredPiece& piece : kLetteredPieces) hashes.push_back(piece.hash);
            std::sort(hashes.begin(), hashes.end());
            hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
            return hashes;
        }());
    return s_hashes;
}

bool IsLettered(uint64_t hash)
{
    const std::vector<uint64_t>& known = LetteredPictures();
    return std::binary_search(known.begin(), known.end(), hash);
}

bool SameNoCase(const std::string& a, const char* b)
{
    size_t n = strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
    {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool EndsWithDav(const std::string& name)
{
    return name.size() >= 4 && SameNoCase(name.substr(name.size() - 4), ".dav");
}

std::string HashFileName(uint64_t hash)
{
    char name[32];
    snprintf(name, sizeof name, "%016" PRIx64 ".png", hash);
    return name;
}

// The known release's row this level's file is an edition of: the fewest
// lettered places that differ, then the most that agree, then table order.
const LetteredLevel* FindRelease(const std::string& folder, const std::vector<Picture>& pictures,
                                 const std::vector<uint64_t>& hashes)
{
    const LetteredLevel* best = nullptr;
    size_t bestMatches = 0, bestMismatches = 0;
    for (const LetteredLevel& row : kLetteredLevels)
    {
        if (!SameNoCase(folder, row.level) || row.pictures != pictures.size()) continue;
        size_t matches = 0, mismatches = 0;
        bool fits = true;
        for (uint32_t k = 0; k < row.placeCount && fits; ++k)
        {
            const LetteredPlace& place = kLetteredPlaces[row.firstPlace + k];
            const Picture& picture = pictures[place.picture];
            fits = picture.width == place.width && picture.height == place.height;
            (hashes[place.picture] == place.hash ? matches : mismatches) += 1;
        }
        if (!fits) continue;
        if (!best || mismatches < bestMismatches || (mismatches == bestMismatches && matches > bestMatches))
        {
            best = &row;
            bestMatches = matches;
            bestMismatches = mismatches;
        }
    }
    return best;
}

struct LevelPageFile
{
    std::string level; // the level folder's name
    std::string path;
};

// What one page file gives the texture export.
struct ScannedPageFile
{
    std::vector<std::string> log;                       // its log lines
    std::vector<std::pair<uint64_t, Picture>> lettered; // its pictures of known hashes, in table order
    const LetteredLevel* row = nullptr;                 // the known release it is an edition of
    std::vector<Picture> places; // by the row's places: the picture where it differs, else none
};

// The source's files are one disc image's when it is one, which serves one
// reader at a time.
std::mutex s_discLock;

bool ReadLevelPageFile(const std::string& path, PageData& data, bool& psx)
{
    std::string inside;
    if (!InDisc(path, inside)) return ReadPageFile(path, data, psx);
    std::string raw;
    {
        std::lock_guard<std::mutex> hold(s_discLock);
        if (!ReadFile(ResolveCase(path), raw, kPageFileMaxBytes)) return false;
    }
    return PageFile_ToPc(std::move(raw), data, psx);
}

bool ScanPageFile(const LevelPageFile& file, MemoryShare& memory, ScannedPageFile& out)
{
    PageData data;
    bool psx = false;
    if (!ReadLevelPageFile(file.path, data, psx)) return false;
    uint64_t share = PicturesWorkBytes(*data, CanBeLettered);
    memory.take(share);
    struct Give
    {
        MemoryShare& memory;
        uint64_t bytes;
        ~Give() { memory.give(bytes); }
    } give{memory, share};

    std::vector<Picture> pictures;
    if (!ReadPictures(*data, pictures, CanBeLettered)) return false;
    data.reset();
    std::vector<uint64_t> hashes(pictures.size());
    for (size_t i = 0; i < pictures.size(); ++i)
    {
        if (!CanBeLettered(pictures[i].width, pictures[i].height)) continue;
        hashes[i] = PictureHash(pictures[i]);
        if (IsLettered(hashes[i])) out.lettered.emplace_back(hashes[i], pictures[i]);
    }
    out.row = FindRelease(file.level, pictures, hashes);
    if (out.row) out.places.resize(out.row->placeCount);
    for (uint32_t k = 0; out.row && k < out.row->placeCount; ++k)
    {
        const LetteredPlace& place = kLetteredPlaces[out.row->firstPlace + k];
        if (hashes[place.picture] != place.hash) out.places[k] = pictures[place.picture];
    }
    return true;
}
} // namespace

bool WriteTextures(const std::filesystem::path& folder, std::string& message)
{
    std::vector<LevelPageFile> files;
    std::string levels = FindEntry(GameDir(), "Levels");
    std::vector<Entry> levelDirs;
    if (!levels.empty() && ListFolder(levels, levelDirs))
        for (const Entry& level : levelDirs)
        {
            std::vector<Entry> items;
            if (!level.isDir || !ListFolder(level.path, items)) continue;
            for (const Entry& file : items)
                if (!file.isDir && EndsWithDav(file.name)) files.push_back({level.name, file.path});
        }

    // The files are read and their pictures looked at side by side; what each
    // gives is then taken in listing order, as if read one after the other:
    // the first of two files with the same lettered picture gives it, and the
    // first file that cannot be read ends the export (the files after it
    // count for nothing, their log lines included).
    std::vector<ScannedPageFile> scanned(files.size());
    std::atomic<size_t> firstUnread{files.size()};
    MemoryShare memory(kPageWorkMaxBytes);
    RunOnCores(files.size(),
               [&](size_t i)
               {
                   if (i > firstUnread) return;
                   HoldLogLines(&scanned[i].log);
                   bool read = false;
                   try
                   {
                       read = ScanPageFile(files[i], memory, scanned[i]);
                   }
                   catch (...)
                   {
                       HoldLogLines(nullptr);
                       throw;
                   }
                   HoldLogLines(nullptr);
                   if (!read)
                       for (size_t was = firstUnread; i < was && !firstUnread.compare_exchange_weak(was, i);)
                       {
                       }
               });

    std::map<uint64_t, Picture> lettered, relettered;
    for (size_t i = 0; i < files.size(); ++i)
    {
        ScannedPageFile& file = scanned[i];
        for (const std::string& line : file.log) Export_Logf("%s", line.c_str());
        if (i == firstUnread)
        {
            message = Text_Format(R_("Cannot read the pictures of %s."), files[i].path.c_str());
            return false;
        }
        for (auto& [hash, picture] : file.lettered) lettered.emplace(hash, std::move(picture));
        for (uint32_t k = 0; file.row && k < file.row->placeCount; ++k)
        {
            const LetteredPlace& place = kLetteredPlaces[file.row->firstPlace + k];
            Picture& picture = file.places[k];
            if (picture.width == 0 || relettered.count(place.hash)) continue;
            Export_Logf("Export: %s picture %u re-lettered (as the %s release's %016" PRIx64 ")",
                        files[i].level.c_str(), unsigned(place.picture), file.row->release, place.hash);
            relettered.emplace(place.hash, std::move(picture));
        }
        file = ScannedPageFile();
    }
    for (auto& [hash, picture] : relettered) lettered[hash] = std::move(picture);

    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
    {
        message = Text_Format(R_("Cannot make %s: %s."), folder.string().c_str(), error.message().c_str());
        return false;
    }

    // The signs are drawn here, then they and the pictures are encoded side by
    // side. Of the files that cannot be written the first in this order is
    // named, as is a sign that cannot hold its piece when every file before
    // it was written.
    struct Png
    {
        std::filesystem::path path;
        std::vector<uint8_t> rgba; // a sign's
        uint32_t width = 0, height = 0;
        const Picture* picture = nullptr; // or a picture
    };
    std::vector<Png> pngs;
    std::string unheld;
    for (const LetteredSign& sign : kLetteredJoined)
    {
        std::vector<uint8_t> rgba(size_t(sign.width) * sign.height * 4, 0);
        bool drawn = false;
        for (uint32_t k = 0; k < sign.pieceCount && unheld.empty(); ++k)
        {
            const LetteredPiece& piece = kLetteredPieces[sign.firstPiece + k];
            auto found = lettered.find(piece.hash);
            if (found == lettered.end()) continue;
            const Picture& picture = found->second;
            if (piece.column + uint64_t(picture.width) > sign.width ||
                piece.row + uint64_t(picture.height) > sign.height)
            {
                unheld = Text_Format(R_("The sign %s.png cannot hold its piece %s."), sign.name,
                                     HashFileName(piece.hash).c_str());
                break;
            }
            PictureRgba(picture, rgba.data(), sign.width, piece.column, piece.row);
            lettered.erase(found);
            drawn = true;
        }
        if (!unheld.empty()) break;
        if (drawn)
            pngs.push_back(
                {folder / (std::string(sign.name) + ".png"), std::move(rgba), sign.width, sign.height});
    }
    if (unheld.empty())
        for (const auto& [hash, picture] : lettered)
            pngs.push_back({folder / HashFileName(hash), {}, 0, 0, &picture});

    // errno belongs to the thread that wrote: each write keeps its own, 0
    // once the file is whole.
    std::vector<int> failures(pngs.size(), 0);
    RunOnCores(pngs.size(),
               [&](size_t i)
               {
                   const Png& png = pngs[i];
                   errno = 0;
                   bool ok = png.picture ? WritePicturePng(*png.picture, png.path)
                                         : SaveRgbaPng(png.rgba.data(), png.width, png.height, png.path);
                   if (!ok) failures[i] = errno ? errno : EIO;
               });
    for (size_t i = 0; i < pngs.size(); ++i)
        if (failures[i])
        {
            errno = failures[i];
            message = WriteFailure(pngs[i].path);
            return false;
        }
    if (!unheld.empty())
    {
        message = unheld;
        return false;
    }
    return true;
}
