/*
 * Loads a disc image into a SimDisc and reads raw sectors back from it. SimDisc_Load chooses the
 * CUE sheet parser or the plain BIN/ISO loader by file extension. Both loaders fill dataPath,
 * fileSector, fileBase, sectorCount and at least one track, which SimDisc_ReadRaw uses to pread
 * one sector and, for 2048-byte images, rebuild a Mode 1 sector around it. SimDisc_Kind classifies
 * a raw sector, and the byte ranges from fieldsOf drive SimDisc_UserEnd and SimDisc_Append.
 * SimDisc_Toc builds READ TOC data from the track list, so every call after loading expects a disc
 * that loaded successfully.
 */
#include "sim_disc.h"

#include "disc/cd_codes.h"
#include "sim_sys.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace
{
// A sheet larger than this is refused from its stat size, before any buffer is allocated.
constexpr size_t kMaxSheetBytes = 256 * 1024;
constexpr uint32_t kMaxSectors = 0x7FFFFFFF; // far more than any disc; keeps LBA arithmetic in range
// The 12 bytes that open every data sector: used to recognise raw images and to write into rebuilt
// sectors.
const uint8_t kSync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};

// Only `text` is lowered, so `suffix` must be given in lower case: "DISC.CUE" matches ".cue".
bool endsWithNoCase(const std::string& text, const char* suffix)
{
    size_t n = std::strlen(suffix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != suffix[i]) return false;
    return true;
}

bool fileSize(const std::string& path, uint64_t& size, std::string& error)
{
    struct stat st;
    if (!simSysStat(path.c_str(), &st))
    {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode))
    {
        error = path + " is not a file";
        return false;
    }
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

// The whole file is read with a single pread at offset 0, into a buffer sized from the stat
// result.
bool readSmallFile(const std::string& path, std::string& text, std::string& error)
{
    uint64_t size = 0;
    if (!fileSize(path, size, error)) return false;
    if (size > kMaxSheetBytes)
    {
        error = path + " is too large for a CUE sheet";
        return false;
    }
    int fd = simSysOpen(path.c_str(), O_RDONLY);
    text.assign(static_cast<size_t>(size), '\0');
    bool ok = fd >= 0 && simSysPread(fd, text.data(), text.size(), 0);
    if (fd >= 0) simSysClose(fd);
    if (!ok) error = "cannot read " + path;
    return ok;
}

// The words of one line of a sheet; a quoted word may hold spaces.
std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size())
    {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i >= line.size()) break;
        std::string word;
        if (line[i] == '"')
        {
            size_t end = line.find('"', i + 1);
            if (end == std::string::npos) end = line.size();
            word = line.substr(i + 1, end - i - 1);
            // Steps past the closing quote; when the quote was unterminated this lands past the
            // end and the loop stops.
            i = end + 1;
        }
        else
        {
            size_t start = i;
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
            word = line.substr(start, i - start);
        }
        out.push_back(word);
    }
    return out;
}

std::string upper(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// At most six digits, so v stays below one million and cannot overflow; signs, spaces and an empty
// string are refused.
bool parseNumber(const std::string& text, uint32_t limit, uint32_t& out)
{
    if (text.empty() || text.size() > 6) return false;
    uint32_t v = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    if (v > limit) return false;
    out = v;
    return true;
}

// "mm:ss:ff" as a sector count.
bool parseMsf(const std::string& text, uint32_t& out)
{
    // a is the first colon and b the last, so "1:2:3:4" fails because the middle part "2:3" is not
    // a number. "01:02:03" gives (1*60+2)*75+3 = 4653.
    size_t a = text.find(':'), b = text.rfind(':');
    if (a == std::string::npos || a == b) return false;
    uint32_t m = 0, s = 0, f = 0;
    if (!parseNumber(text.substr(0, a), 9999, m) || !parseNumber(text.substr(a + 1, b - a - 1), 59, s) ||
        !parseNumber(text.substr(b + 1), 74, f))
        return false;
    out = (m * 60 + s) * 75 + f;
    return true;
}

// One TRACK line as read; index1 counts sectors of the file, not disc LBAs.
struct SheetTrack
{
    uint32_t number = 0;
    bool audio = false;
    size_t sectorSize = kSimRawSector;
    bool hasIndex1 = false;
    uint32_t index1 = 0; // file sector
};

bool loadSheet(const std::string& path, SimDisc& out, std::string& error)
{
    std::string text;
    if (!readSmallFile(path, text, error)) return false;
    // Drops a UTF-8 byte order mark.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    std::string file;
    std::vector<SheetTrack> tracks;
    size_t lineNumber = 0, start = 0;
    // Uses <= so that a last line without a newline is still read; after a final newline, one
    // empty line is read and skipped.
    while (start <= text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        std::vector<std::string> w = words(line);
        if (w.empty()) continue;
        std::string key = upper(w[0]);
        std::string where = path + " line " + std::to_string(lineNumber) + ": ";
        if (key == "FILE")
        {
            if (!file.empty())
            {
                error = where + "only one FILE is simulated";
                return false;
            }
            if (w.size() < 2 || w[1].empty() || (w.size() > 2 && upper(w[2]) != "BINARY"))
            {
                error = where + "only a BINARY file is simulated";
                return false;
            }
            file = w[1];
        }
        else if (key == "TRACK")
        {
            SheetTrack t;
            std::string type = w.size() > 2 ? upper(w[2]) : "";
            // The first track may carry any number from 1 to 99; each later one must be exactly
            // one more than the one before.
            if (file.empty() || w.size() < 3 || !parseNumber(w[1], 99, t.number) || t.number == 0 ||
                (!tracks.empty() && t.number != tracks.back().number + 1))
            {
                error = where + "a TRACK out of order or before its FILE";
                return false;
            }
            if (type == "AUDIO")
                t.audio = true;
            else if (type == "MODE1/2048")
                t.sectorSize = kSimCookedSector;
            else if (type != "MODE1/2352" && type != "MODE2/2352")
            {
                error = where + "track type " + type + " is not simulated";
                return false;
            }
            tracks.push_back(t);
        }
        else if (key == "INDEX")
        {
            uint32_t number = 0, at = 0;
            if (tracks.empty() || w.size() < 3 || !parseNumber(w[1], 99, number) || !parseMsf(w[2], at))
            {
                error = where + "cannot read the INDEX";
                return false;
            }
            // Only INDEX 01 is kept; other index numbers are checked for syntax but ignored, and a
            // repeated 01 overwrites the earlier one.
            if (number == 1)
            {
                tracks.back().hasIndex1 = true;
                tracks.back().index1 = at;
            }
        }
        else if (key == "PREGAP" || key == "POSTGAP")
        {
            error = where + key + " (sectors outside the file) is not simulated";
            return false;
        }
    }
    // Lines with any other keyword fall through every branch and are ignored.
    if (tracks.empty())
    {
        error = path + ": no TRACK";
        return false;
    }
    // A single fileSector serves every track, so all tracks must share one size.
    for (const SheetTrack& t : tracks)
        if (!t.hasIndex1 || t.sectorSize != tracks[0].sectorSize)
        {
            error = path + ": each track needs an INDEX 01, and all one sector size";
            return false;
        }

    // A relative FILE is resolved against the sheet's folder; for a sheet path without a slash it
    // is used as given.
    if (file[0] == '/')
        out.dataPath = file;
    else
    {
        size_t slash = path.rfind('/');
        out.dataPath = slash == std::string::npos ? file : path.substr(0, slash + 1) + file;
    }
    uint64_t size = 0;
    if (!fileSize(out.dataPath, size, error)) return false;
    out.fileSector = tracks[0].sectorSize;
    // A trailing partial sector is dropped.
    uint64_t fileSectors = size / out.fileSector;
    // The first track's INDEX 01 becomes LBA 0, and the sectors before it cannot be addressed.
    // With index1 150 and a 1000-sector file, fileBase is 150*2352 and sectorCount is 850.
    uint32_t base = tracks[0].index1;
    if (fileSectors <= base || fileSectors - base > kMaxSectors)
    {
        error = out.dataPath + ": no sectors after the first track's INDEX 01, or too many";
        return false;
    }
    out.fileBase = uint64_t(base) * out.fileSector;
    out.sectorCount = static_cast<uint32_t>(fileSectors - base);
    for (const SheetTrack& t : tracks)
    {
        // This subtraction may wrap when index1 < base, but the same test rejects that case. A
        // track at file sector 4653 with base 150 gets LBA 4503.
        uint32_t lba = t.index1 - base;
        if (t.index1 < base || lba >= out.sectorCount ||
            (!out.tracks.empty() && lba <= out.tracks.back().lba))
        {
            error = path + ": track " + std::to_string(t.number) + " starts out of order or past the file";
            return false;
        }
        // The test above keeps LBAs strictly ascending, which trackOf relies on.
        out.tracks.push_back({static_cast<uint8_t>(t.number), t.audio, lba});
    }
    return true;
}

// A BIN or ISO without a sheet: one data track. Raw when it holds whole raw
// sectors that begin with the sync pattern (at sector 0 or 16, where a data
// disc's volume descriptors are), else user data only.
bool loadPlain(const std::string& path, bool iso, SimDisc& out, std::string& error)
{
    uint64_t size = 0;
    if (!fileSize(path, size, error)) return false;
    out.dataPath = path;
    // Defaults to user data only; an .iso is never probed for sync.
    out.fileSector = kSimCookedSector;
    if (!iso && size % kSimRawSector == 0)
    {
        int fd = simSysOpen(path.c_str(), O_RDONLY);
        uint8_t head[12];
        // A sync at either probe point, sector 0 or sector 16, is enough to treat the file as raw.
        for (uint64_t at : {uint64_t(0), uint64_t(16 * kSimRawSector)})
            if (fd >= 0 && at + 12 <= size && simSysPread(fd, head, 12, at) &&
                std::memcmp(head, kSync, 12) == 0)
                out.fileSector = kSimRawSector;
        if (fd >= 0) simSysClose(fd);
    }
    uint64_t sectors = size / out.fileSector;
    if (sectors == 0 || sectors > kMaxSectors)
    {
        error = path + ": no whole sector, or too many";
        return false;
    }
    out.sectorCount = static_cast<uint32_t>(sectors);
    out.tracks.push_back({1, false, 0});
    return true;
}

// Two decimal digits only: 42 gives 0x42, and hundreds are lost.
uint8_t bcd(uint32_t v)
{
    return static_cast<uint8_t>((v / 10 % 10) << 4 | (v % 10));
}
} // namespace

// A linear scan returns the last track whose LBA is at or below `lba`; an LBA before the first
// track returns the first track.
const SimTrack& SimDisc::trackOf(uint32_t lba) const
{
    size_t i = 0;
    while (i + 1 < tracks.size() && tracks[i + 1].lba <= lba) ++i;
    return tracks[i];
}

bool SimDisc_Load(const std::string& path, SimDisc& out, std::string& error)
{
    // Resets `out` so that nothing survives from an earlier or a failed load.
    out = SimDisc{};
    if (endsWithNoCase(path, ".cue")) return loadSheet(path, out, error);
    return loadPlain(path, endsWithNoCase(path, ".iso"), out, error);
}

bool SimDisc_ReadRaw(const SimDisc& disc, int fd, uint32_t lba, uint8_t* out)
{
    if (lba >= disc.sectorCount) return false;
    uint64_t at = disc.fileBase + uint64_t(lba) * disc.fileSector;
    if (disc.fileSector == kSimRawSector) return simSysPread(fd, out, kSimRawSector, at);

    // Only the user data is stored: the rest is what a drive reads around it
    // on a Mode 1 disc, the sync, the address and mode, and the EDC over all
    // of them followed by eight zero bytes and the P and Q parity.
    if (!simSysPread(fd, out + 16, kSimCookedSector, at)) return false;
    std::memcpy(out, kSync, 12);
    // MSF addresses count the two-second lead-in. LBA 4503 gives 4653, that is 01:02:03, stored as
    // bytes 0x01 0x02 0x03.
    uint32_t address = lba + 150;
    out[12] = bcd(address / (60 * 75));
    out[13] = bcd(address / 75 % 60);
    out[14] = bcd(address % 75);
    out[15] = 1;
    // The EDC covers bytes 0 to 2063 and is stored least significant byte first.
    uint32_t edc = cdEdc(out, 2064);
    for (int i = 0; i < 4; ++i) out[2064 + i] = static_cast<uint8_t>(edc >> (8 * i));
    std::memset(out + 2068, 0, 8);
    cdEcc(out, false, out + 2076);
    return true;
}

// Audio is decided by the track alone. Byte 15 is the mode; for Mode 2, bit 0x20 of the submode at
// byte 18 selects Form 2. Any other mode byte counts as Mode 0.
SimSectorKind SimDisc_Kind(const SimTrack& track, const uint8_t* raw)
{
    if (track.audio) return SimSectorKind::Audio;
    if (raw[15] == 1) return SimSectorKind::Mode1;
    if (raw[15] == 2) return (raw[18] & 0x20) ? SimSectorKind::Form2 : SimSectorKind::Form1;
    return SimSectorKind::Mode0;
}

namespace
{
// Half-open byte range [start, end) within a raw sector.
struct Range
{
    size_t start, end;
};

// The fields of a raw sector of this kind: sync, header, subheader, user
// data, error codes (empty where it has none).
void fieldsOf(SimSectorKind kind, Range out[5])
{
    out[0] = {0, 12};
    out[1] = {12, 16};
    out[2] = out[3] = out[4] = {0, 0};
    switch (kind)
    {
        case SimSectorKind::Audio:
            out[0] = out[1] = out[2] = out[4] = {0, 0}, out[3] = {0, 2352};
            break;
        case SimSectorKind::Mode0:
            out[2] = {16, 16}, out[3] = {16, 2352}, out[4] = {2352, 2352};
            break;
        case SimSectorKind::Mode1:
            out[2] = {16, 16}, out[3] = {16, 2064}, out[4] = {2064, 2352};
            break;
        case SimSectorKind::Form1:
            // Form 1: an 8-byte subheader, 2048 bytes of user data, then EDC and ECC up to 2352.
            out[2] = {16, 24}, out[3] = {24, 2072}, out[4] = {2072, 2352};
            break;
        case SimSectorKind::Form2:
            // Form 2: 2324 bytes of user data followed by a 4-byte EDC.
            out[2] = {16, 24}, out[3] = {24, 2348}, out[4] = {2348, 2352};
            break;
    }
}
} // namespace

// Mode 1 gives 2064; Form 2 gives 2348.
size_t SimDisc_UserEnd(SimSectorKind kind)
{
    Range fields[5];
    fieldsOf(kind, fields);
    return fields[3].end;
}

bool SimDisc_TypeMatches(uint8_t expected, SimSectorKind kind)
{
    switch (expected)
    {
        case 0:
            return true;
        case 1:
            return kind == SimSectorKind::Audio;
        case 2:
            return kind == SimSectorKind::Mode1;
        case 4:
            return kind == SimSectorKind::Form1;
        case 5:
            return kind == SimSectorKind::Form2;
        default:
            return false; // Mode 2 without subheaders: our discs have none
    }
}

// Fields are copied in sector order while `room` shrinks, so once it is used up the later fields
// add nothing. For Mode 1 with sync, header and user data and room 100, the result is 12+4+84
// bytes. Audio gives all 2352 bytes, capped by room, if any field is asked for, and nothing
// otherwise.
void SimDisc_Append(SimSectorKind kind, const SimFields& fields, const uint8_t* raw, size_t room,
                    std::vector<uint8_t>& out)
{
    Range ranges[5];
    fieldsOf(kind, ranges);
    const bool wanted[5] = {fields.sync, fields.header, fields.subheader, fields.user, fields.codes};
    bool any = fields.sync || fields.header || fields.subheader || fields.user || fields.codes;
    for (int f = 0; f < 5; ++f)
    {
        bool take = kind == SimSectorKind::Audio ? (f == 3 && any) : wanted[f];
        if (!take) continue;
        size_t n = std::min(ranges[f].end - ranges[f].start, room);
        out.insert(out.end(), raw + ranges[f].start, raw + ranges[f].start + n);
        room -= n;
    }
}

bool SimDisc_Toc(const SimDisc& disc, uint8_t format, bool msf, uint8_t start, std::vector<uint8_t>& out)
{
    const std::vector<SimTrack>& tracks = disc.tracks;
    uint8_t last = tracks.back().number;
    // A starting track of 0 is treated as 1; format 1 ignores the starting track.
    if (start == 0) start = 1;
    if (format == 0 && start > last && start != 0xAA) return false;
    out = {0, 0, 1, last};
    auto entry = [&](uint8_t number, bool audio, uint32_t lba)
    {
        // The second byte holds ADR 1 in its high nibble and control bit 4 for a data track.
        uint8_t e[8] = {0, static_cast<uint8_t>(0x10 | (audio ? 0 : 4)), number, 0};
        // MSF adds the 150-sector lead-in: LBA 0 becomes 00:02:00, and the reserved byte 4 stays
        // 0.
        uint32_t a = lba + 150;
        if (msf)
            e[5] = static_cast<uint8_t>(a / 4500), e[6] = static_cast<uint8_t>(a / 75 % 60),
            e[7] = static_cast<uint8_t>(a % 75);
        else
            for (int i = 0; i < 4; ++i) e[4 + i] = static_cast<uint8_t>(lba >> (24 - 8 * i));
        // In LBA form, the address is stored big-endian in bytes 4 to 7.
        out.insert(out.end(), e, e + 8);
    };
    if (format == 1)
    {
        out[2] = out[3] = 1; // one session; its first track
        entry(tracks[0].number, tracks[0].audio, tracks[0].lba);
    }
    else
    {
        for (const SimTrack& t : tracks)
            if (t.number >= start && start != 0xAA) entry(t.number, t.audio, t.lba);
        // The lead-out entry is placed at sectorCount and takes the last track's audio flag; with
        // start 0xAA it is the only entry.
        entry(0xAA, tracks.back().audio, disc.sectorCount);
    }
    // The length counts the bytes after itself, big-endian: two tracks plus the lead-out give
    // 4+3*8 = 28 bytes and a length of 26.
    out[0] = static_cast<uint8_t>((out.size() - 2) >> 8);
    out[1] = static_cast<uint8_t>(out.size() - 2);
    return true;
}
