#include "langexport/langexport.h"
#include "langexport/langexport_pictures.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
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

struct LetteredPiece
{
    uint64_t hash;
    uint16_t column, row;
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

const LetteredSign kLetteredJoined[] = {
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

const LetteredPiece kLetteredPieces[] = {
    {0xfb434bc17bda2106ull, 0, 0},   {0x47ad412be57a8e2eull, 64, 0},  {0x8182437fb64a95e3ull, 128, 0},
    {0x7b67c7ca99461829ull, 0, 63},  {0x4122be0d122e94bbull, 64, 63}, {0x6bab2a11e3ef7526ull, 128, 63},
    {0xd21bf50e76464f0full, 0, 0},   {0x8126701ac437a638ull, 64, 0},  {0xad98a6a7a75d6cdcull, 128, 0},
    {0xab8299a671473bb1ull, 192, 0}, {0xc8a16adf3743e22dull, 0, 0},   {0x8dc0cfd1fa6fd6ccull, 32, 0},
    {0x4c6ba3b71c245a65ull, 64, 0},  {0x82e6a71b550760feull, 96, 0},  {0x559e0bfac030aba3ull, 0, 0},
    {0x609c3ae193021dd4ull, 32, 0},  {0x7c2f894302bc49f7ull, 64, 0},  {0x63f88ce9742a0d5full, 96, 0},
    {0x8a099f62d4968b5full, 0, 0},   {0xbb24820d2035524full, 64, 0},  {0xdb2ab369d388264dull, 0, 0},
    {0xd36b8ca68bfb2ae2ull, 32, 0},  {0xcac7fb685bb7fa80ull, 0, 0},   {0x218b579053e5d67full, 64, 0},
    {0x4bba7094842cd150ull, 0, 0},   {0x794aa48636b97b53ull, 64, 0},  {0xa6ad69dd630e283eull, 0, 0},
    {0x14fc70a31a491814ull, 56, 0},
};

// The known lettered hashes, sorted: every place's and every piece's.
const std::vector<uint64_t>& LetteredPictures()
{
    static const std::vector<uint64_t> s_hashes = []
    {
        std::vector<uint64_t> hashes;
        for (const LetteredPlace& place : kLetteredPlaces) hashes.push_back(place.hash);
        for (const LetteredPiece& piece : kLetteredPieces) hashes.push_back(piece.hash);
        std::sort(hashes.begin(), hashes.end());
        hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
        return hashes;
    }();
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
} // namespace

bool WriteTextures(const std::filesystem::path& folder, std::string& message)
{
    std::map<uint64_t, Picture> lettered, relettered;
    std::string levels = FindEntry(GameDir(), "Levels");
    std::vector<Entry> levelDirs;
    if (!levels.empty() && ListFolder(levels, levelDirs))
        for (const Entry& level : levelDirs)
        {
            std::vector<Entry> files;
            if (!level.isDir || !ListFolder(level.path, files)) continue;
            for (const Entry& file : files)
            {
                if (file.isDir || !EndsWithDav(file.name)) continue;
                PageData data;
                bool psx = false;
                std::vector<Picture> pictures;
                if (!ReadPageFile(file.path, data, psx) || !ReadPictures(*data, pictures))
                {
                    message = "Cannot read the pictures of " + file.path + ".";
                    return false;
                }
                std::vector<uint64_t> hashes(pictures.size());
                for (size_t i = 0; i < pictures.size(); ++i)
                {
                    hashes[i] = PictureHash(pictures[i]);
                    if (IsLettered(hashes[i])) lettered.emplace(hashes[i], pictures[i]);
                }
                const LetteredLevel* row = FindRelease(level.name, pictures, hashes);
                for (uint32_t k = 0; row && k < row->placeCount; ++k)
                {
                    const LetteredPlace& place = kLetteredPlaces[row->firstPlace + k];
                    if (hashes[place.picture] == place.hash || relettered.count(place.hash)) continue;
                    relettered.emplace(place.hash, pictures[place.picture]);
                    Export_Logf("Export: %s picture %u re-lettered (as the %s release's %016" PRIx64 ")",
                                level.name.c_str(), unsigned(place.picture), row->release, place.hash);
                }
            }
        }
    for (auto& [hash, picture] : relettered) lettered[hash] = std::move(picture);

    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
    {
        message = "Cannot make " + folder.string() + ": " + error.message() + ".";
        return false;
    }

    for (const LetteredSign& sign : kLetteredJoined)
    {
        std::vector<uint8_t> rgba(size_t(sign.width) * sign.height * 4, 0);
        bool drawn = false;
        for (uint32_t k = 0; k < sign.pieceCount; ++k)
        {
            const LetteredPiece& piece = kLetteredPieces[sign.firstPiece + k];
            auto found = lettered.find(piece.hash);
            if (found == lettered.end()) continue;
            const Picture& picture = found->second;
            if (piece.column + uint64_t(picture.width) > sign.width ||
                piece.row + uint64_t(picture.height) > sign.height)
            {
                message = std::string("The sign ") + sign.name + ".png cannot hold its piece " +
                          HashFileName(piece.hash) + ".";
                return false;
            }
            PictureRgba(picture, rgba.data(), sign.width, piece.column, piece.row);
            lettered.erase(found);
            drawn = true;
        }
        if (!drawn) continue;
        std::filesystem::path path = folder / (std::string(sign.name) + ".png");
        if (!SaveRgbaPng(rgba.data(), sign.width, sign.height, path))
        {
            message = WriteFailure(path);
            return false;
        }
    }

    for (const auto& [hash, picture] : lettered)
    {
        std::filesystem::path path = folder / HashFileName(hash);
        if (!WritePicturePng(picture, path))
        {
            message = WriteFailure(path);
            return false;
        }
    }
    return true;
}
