/*
 * Builds CloneCD and Alcohol descriptors for the tests, plus a raw image with subcode added after
 * each sector. cueTracks turns a CUE sheet into CdTrack records, and writeCcd turns those records
 * into CloneCD text. writeMds sizes one byte buffer from an MdsPlan and then fills it in place at
 * fixed offsets, most of them the mds constants that tests also patch. The helpers at the top
 * write little-endian integers and MSF addresses into a buffer that must already be large enough.
 */
#include "image_set_fixture.h"

#include <cstdio>
#include <cstring>
#include <sstream>

namespace
{

// Counts 75 frames per second, so "00:02:00" gives (0 * 60 + 2) * 75 + 0 = 150. Text that is not
// three unsigned numbers gives -1.
int64_t msfSector(const std::string& msf)
{
    unsigned m = 0, s = 0, f = 0;
    if (sscanf(msf.c_str(), "%u:%u:%u", &m, &s, &f) != 3) return -1;
    return (int64_t(m) * 60 + s) * 75 + f;
}

void put16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

void put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

void put64(Bytes& b, size_t at, uint64_t v)
{
    put32(b, at, uint32_t(v));
    put32(b, at + 4, uint32_t(v >> 32));
}

// The minute, second and frame of an absolute address (sector + 150).
void putMsf(Bytes& b, size_t at, int64_t sector)
{
    // Sector 0 gives a = 150, which is 0:02:00: 150 / 4500 = 0 minutes, 150 / 75 % 60 = 2 seconds,
    // 150 % 75 = 0 frames.
    const int64_t a = sector + 150;
    b[at] = uint8_t(a / 4500);
    b[at + 1] = uint8_t(a / 75 % 60);
    b[at + 2] = uint8_t(a % 75);
}

} // namespace

// Only the words TRACK and INDEX are acted on, so FILE lines and quoted names pass through as
// ignored words. An INDEX that comes before any TRACK is dropped, and any index number other than
// 0 writes index1.
std::vector<CdTrack> cueTracks(const std::string& sheet)
{
    std::vector<CdTrack> tracks;
    std::istringstream in(sheet);
    std::string word;
    while (in >> word)
    {
        if (word == "TRACK")
        {
            CdTrack t;
            std::string type;
            in >> t.number >> type;
            // Every type other than AUDIO and MODE1/2352, including MODE2/2352, becomes mode 2.
            t.mode = type == "AUDIO" ? 0 : type == "MODE1/2352" ? 1 : 2;
            tracks.push_back(t);
        }
        else if (word == "INDEX" && !tracks.empty())
        {
            int index = 0;
            std::string msf;
            in >> index >> msf;
            (index == 0 ? tracks.back().index0 : tracks.back().index1) = msfSector(msf);
        }
    }
    return tracks;
}

// tracks must not be empty, because front() and back() supply the 0xA0 and 0xA1 entries.
// TocEntries counts those three point entries plus one entry per track.
std::string writeCcd(const std::vector<CdTrack>& tracks, int64_t leadOut)
{
    std::ostringstream out;
    out << "[CloneCD]\r\nVersion=3\r\n[Disc]\r\nTocEntries=" << tracks.size() + 3
        << "\r\nSessions=1\r\nDataTracksScrambled=0\r\nCDTextLength=0\r\n"
        << "[Session 1]\r\nPreGapMode=2\r\nPreGapSubC=0\r\n";
    int entry = 0;
    auto line = [&](int point, int control, int64_t plba, int pmin, int psec, int pframe)
    {
        out << "[Entry " << entry++ << "]\r\nSession=1\r\nPoint=0x" << std::hex << point << std::dec
            << "\r\nADR=0x01\r\nControl=0x0" << control << "\r\nTrackNo=0\r\nAMin=0\r\nASec=0\r\nAFrame=0\r\n"
            << "ALBA=-150\r\nZero=0\r\nPMin=" << pmin << "\r\nPSec=" << psec << "\r\nPFrame=" << pframe
            << "\r\nPLBA=" << plba << "\r\n";
    };
    // PLBA is the sector itself, while PMin, PSec and PFrame give its absolute address. A lead-out
    // of 1000 gives a = 1150, which is 0:15:25.
    auto msfLine = [&](int point, int control, int64_t sector)
    {
        const int64_t a = sector + 150;
        line(point, control, sector, int(a / 4500), int(a / 75 % 60), int(a % 75));
    };
    const int control = tracks.front().mode ? 4 : 0;
    // PLBA follows the same rule of address minus 150. For first track 1 this is (1 * 60 + 32) *
    // 75 - 150 = 6750. On the next line, last track 2 gives 2 * 4500 - 150 = 8850.
    line(0xa0, control, (tracks.front().number * 60 + 32) * 75 - 150, tracks.front().number, 32, 0);
    line(0xa1, control, tracks.back().number * 4500 - 150, tracks.back().number, 0, 0);
    msfLine(0xa2, control, leadOut);
    for (const CdTrack& t : tracks) msfLine(t.number, t.mode ? 4 : 0, t.index1);
    for (const CdTrack& t : tracks)
    {
        out << "[TRACK " << t.number << "]\r\nMODE=" << t.mode << "\r\n";
        if (t.index0 >= 0) out << "INDEX 0=" << t.index0 << "\r\n";
        out << "INDEX 1=" << t.index1 << "\r\n";
    }
    return out.str();
}

// Every offset is fixed before anything is written, so b is allocated once at full size. With one
// track, the session sits at 0x58, four 80-byte blocks start at 112, the extra block is at 432,
// the file block at 440, and the name at 456. plan.tracks must not be empty.
Bytes writeMds(const MdsPlan& plan)
{
    using namespace mds;
    const size_t n = plan.tracks.size(), blocks = kNonTrackBlocks + n;
    const size_t sessionAt = kHeaderBytes, tracksAt = sessionAt + kSessionBytes;
    const size_t extrasAt = tracksAt + blocks * kTrackBytes, fileBlocksAt = extrasAt + n * 8;
    const size_t nameAt = fileBlocksAt + n * 16;
    Bytes name;
    for (char c : plan.fileName)
    {
        name.push_back(uint8_t(c));
        if (plan.wideName) name.push_back(0);
    }
    name.resize(name.size() + (plan.wideName ? 2 : 1), 0);
    Bytes b(nameAt + name.size(), 0);
    memcpy(b.data(), "MEDIA DESCRIPTOR", 16);
    // The test that sets 0x10 to 2 expects the message "version 2.3".
    b[0x10] = 1;
    b[0x11] = 3;
    put16(b, kMedium, plan.medium);
    put16(b, kSessionCount, plan.sessions);
    put32(b, kSessionsAt, uint32_t(sessionAt));

    const MdsTrack& last = plan.tracks.back();
    const int64_t leadOut = int64_t(last.startSector) + last.length;
    put32(b, sessionAt, uint32_t(-150));
    put32(b, sessionAt + 4, uint32_t(leadOut));
    put16(b, sessionAt + 8, 1);
    b[sessionAt + 0x0A] = uint8_t(blocks);
    b[sessionAt + 0x0B] = uint8_t(kNonTrackBlocks);
    put16(b, sessionAt + 0x0C, 1);
    put16(b, sessionAt + 0x0E, uint16_t(n));
    put32(b, sessionAt + kTracksAt, uint32_t(tracksAt));

    const uint8_t points[kNonTrackBlocks] = {0xA0, 0xA1, 0xA2};
    for (size_t i = 0; i < kNonTrackBlocks; ++i)
    {
        uint8_t* t = b.data() + tracksAt + i * kTrackBytes;
        t[2] = 0x14;
        t[4] = points[i];
    }
    b[tracksAt + 9] = 1;                        // first track
    b[tracksAt + kTrackBytes + 9] = uint8_t(n); // last track
    putMsf(b, tracksAt + 2 * kTrackBytes + 9, leadOut);
    for (size_t i = 0; i < n; ++i)
    {
        const MdsTrack& track = plan.tracks[i];
        const size_t at = tracksAt + (kNonTrackBlocks + i) * kTrackBytes;
        b[at] = track.mode;
        // 2448 is 2352 bytes plus 96 of subcode. Audio tracks get 0x10 at byte 2, and data tracks
        // get 0x14, as the point lines do.
        b[at + 1] = track.sectorSize == 2448 ? 0x08 : 0x00;
        b[at + 2] = track.mode == 0xA9 ? 0x10 : 0x14;
        b[at + 4] = uint8_t(i + 1);
        putMsf(b, at + 9, track.startSector);
        put32(b, at + kExtraAt, uint32_t(extrasAt + i * 8));
        put16(b, at + kSectorSize, track.sectorSize);
        put32(b, at + 0x24, track.startSector);
        put64(b, at + kStartOffset, track.startOffset);
        put32(b, at + kFileCount, plan.files);
        put32(b, at + kFileBlockAt, uint32_t(fileBlocksAt + i * 16));
        put32(b, extrasAt + i * 8, track.pregap);
        put32(b, extrasAt + i * 8 + 4, track.length);
        put32(b, fileBlocksAt + i * 16, uint32_t(nameAt));
        b[fileBlocksAt + i * 16 + 4] = plan.wideName ? 1 : 0;
    }
    memcpy(b.data() + nameAt, name.data(), name.size());
    return b;
}

// A trailing partial sector is dropped. Byte i of sector s's subcode is (s * 7 + i + 1) mod 256,
// so sector 0 holds 1 to 96 and sector 1 holds 8 to 103.
Bytes withSubcode(const Bytes& raw)
{
    const size_t sectors = raw.size() / 2352;
    Bytes out;
    out.reserve(sectors * 2448);
    for (size_t s = 0; s < sectors; ++s)
    {
        out.insert(out.end(), raw.begin() + s * 2352, raw.begin() + (s + 1) * 2352);
        for (size_t i = 0; i < 96; ++i) out.push_back(uint8_t(s * 7 + i + 1));
    }
    return out;
}
