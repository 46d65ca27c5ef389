// Building MMC commands and reading what a drive answers. Every parser takes
// the bytes as the drive gave them and believes no length inside them
// beyond the bytes that actually came.
#include "disc/mmc.h"

#include <algorithm>

namespace
{

uint32_t be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void putBe32(uint8_t* p, uint32_t value)
{
    p[0] = uint8_t(value >> 24);
    p[1] = uint8_t(value >> 16);
    p[2] = uint8_t(value >> 8);
    p[3] = uint8_t(value);
}

// A fixed-width INQUIRY field: printable ASCII only, trailing spaces dropped.
std::string inquiryField(const uint8_t* data, size_t length, size_t from, size_t width)
{
    std::string text;
    for (size_t i = from; i < from + width && i < length; ++i)
        text.push_back(data[i] >= 0x20 && data[i] < 0x7F ? char(data[i]) : ' ');
    while (!text.empty() && text.back() == ' ') text.pop_back();
    size_t start = text.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : text.substr(start);
}

} // namespace

bool Mmc_ParseSense(const uint8_t* data, size_t length, MmcSense& out)
{
    out = MmcSense{};
    if (!data || length < 1) return false;
    const uint8_t code = data[0] & 0x7F;
    if (code == 0x70 || code == 0x71)
    {
        // Fixed format: the key in byte 2, the codes in 12 and 13, which a
        // short answer may not reach.
        if (length < 3) return false;
        out.key = data[2] & 0x0F;
        if (length >= 14)
        {
            out.asc = data[12];
            out.ascq = data[13];
        }
        if ((data[0] & 0x80) && length >= 7)
        {
            out.hasInformation = true;
            out.information = be32(data + 3);
        }
        return true;
    }
    if (code == 0x72 || code == 0x73)
    {
        if (length < 4) return false;
        out.key = data[1] & 0x0F;
        out.asc = data[2];
        out.ascq = data[3];
        // The information descriptor (type 0), when one is there.
        if (length >= 8)
        {
            size_t end = std::min<size_t>(length, 8 + size_t(data[7]));
            for (size_t at = 8; at + 2 <= end;)
            {
                const size_t size = 2 + size_t(data[at + 1]);
                if (at + size > end) break;
                if (data[at] == 0x00 && size >= 12 && (data[at + 2] & 0x80))
                {
                    // 8 bytes of information; a CD's block numbers fit the low 4.
                    out.hasInformation = true;
                    out.information = be32(data + at + 8);
                }
                at += size;
            }
        }
        return true;
    }
    return false;
}

MmcOutcome Mmc_Outcome(const MmcResult& result, MmcSense* senseOut)
{
    MmcSense sense;
    const bool haveSense =
        Mmc_ParseSense(result.sense, std::min<size_t>(result.senseLength, sizeof result.sense), sense) &&
        sense.key != 0;
    if (senseOut) *senseOut = haveSense ? sense : MmcSense{};
    if (result.error) return MmcOutcome::Failed;
    if (result.status == 0 && result.hostStatus == 0 && result.driverStatus == 0 && !haveSense)
        return MmcOutcome::Good;
    if (result.hostStatus != 0) return MmcOutcome::Failed;
    if (!haveSense) return MmcOutcome::Failed;
    switch (sense.key)
    {
        case 0x01:
            return MmcOutcome::Good; // recovered error: the data came
        case kSenseNotReady:
            return sense.asc == 0x3A ? MmcOutcome::NoDisc : MmcOutcome::NotReady;
        case kSenseMediumError:
            return MmcOutcome::MediumError;
        case kSenseIllegalRequest:
            return MmcOutcome::Illegal;
        case kSenseUnitAttention:
            // A disc taken out announces itself as a change to "no medium".
            return sense.asc == 0x3A ? MmcOutcome::NoDisc : MmcOutcome::UnitAttention;
        default:
            return MmcOutcome::Failed;
    }
}

bool Mmc_ParseToc(const uint8_t* data, size_t length, CdToc& out)
{
    out = CdToc{};
    if (!data || length < 4) return false;
    // The length field counts the bytes after itself; only what came is read.
    const size_t declared = 2 + (size_t(data[0]) << 8 | data[1]);
    const size_t end = std::min(length, declared);
    out.firstTrack = data[2];
    out.lastTrack = data[3];
    bool leadOut = false;
    for (size_t at = 4; at + 8 <= end; at += 8)
    {
        const uint8_t* d = data + at;
        CdTocTrack track{d[2], uint8_t(d[1] & 0x0F), be32(d + 4)};
        if (track.number == 0xAA)
        {
            out.leadOut = track.lba;
            leadOut = true;
            break;
        }
        if (track.number < 1 || track.number > 99) return false;
        if (!out.tracks.empty() &&
            (track.number <= out.tracks.back().number || track.lba < out.tracks.back().lba))
            return false;
        out.tracks.push_back(track);
    }
    if (!leadOut || out.tracks.empty()) return false;
    // Block numbers of a CD stay far below 2^31; a larger one is a negative
    // address (the pregap of track 1) or damage.
    for (const CdTocTrack& track : out.tracks)
        if (track.lba >= out.leadOut || track.lba >= 0x80000000u) return false;
    return true;
}

bool Mmc_DataTrack(const CdToc& toc, uint32_t& first, uint32_t& count)
{
    for (size_t i = 0; i < toc.tracks.size(); ++i)
    {
        if (!(toc.tracks[i].control & 0x04)) continue;
        const uint32_t end = i + 1 < toc.tracks.size() ? toc.tracks[i + 1].lba : toc.leadOut;
        if (end <= toc.tracks[i].lba) return false;
        first = toc.tracks[i].lba;
        count = end - first;
        return true;
    }
    return false;
}

bool Mmc_ParseInquiry(const uint8_t* data, size_t length, MmcInquiry& out)
{
    out = MmcInquiry{};
    if (!data || length < 1) return false;
    // The qualifier (top three bits) must say a device is connected.
    if ((data[0] & 0xE0) != 0) return false;
    out.peripheralType = data[0] & 0x1F;
    out.vendor = inquiryField(data, length, 8, 8);
    out.model = inquiryField(data, length, 16, 16);
    out.revision = inquiryField(data, length, 32, 4);
    return true;
}

MmcCommand Mmc_TestUnitReady()
{
    MmcCommand command;
    command.cdbLength = 6;
    return command;
}

MmcCommand Mmc_Inquiry(uint8_t* out, uint8_t length)
{
    MmcCommand command;
    command.cdb[0] = 0x12;
    command.cdb[4] = length;
    command.cdbLength = 6;
    command.direction = MmcDirection::FromDevice;
    command.data = out;
    command.dataLength = length;
    return command;
}

MmcCommand Mmc_ReadToc(uint8_t* out, uint16_t length)
{
    MmcCommand command;
    command.cdb[0] = 0x43;
    command.cdb[2] = 0; // format 0: the tracks; addresses as block numbers (MSF bit clear)
    command.cdb[6] = 1; // from track 1
    command.cdb[7] = uint8_t(length >> 8);
    command.cdb[8] = uint8_t(length);
    command.cdbLength = 10;
    command.direction = MmcDirection::FromDevice;
    command.data = out;
    command.dataLength = length;
    return command;
}

MmcCommand Mmc_ReadCdRaw(uint32_t lba, uint32_t count, uint8_t* out)
{
    MmcCommand command;
    command.cdb[0] = 0xBE;
    command.cdb[1] = 0; // any sector type
    putBe32(command.cdb + 2, lba);
    command.cdb[6] = uint8_t(count >> 16);
    command.cdb[7] = uint8_t(count >> 8);
    command.cdb[8] = uint8_t(count);
    command.cdb[9] = 0xF8; // sync, all headers, user data, EDC and ECC
    command.cdb[10] = 0;   // no subchannel
    command.cdbLength = 12;
    command.direction = MmcDirection::FromDevice;
    command.data = out;
    command.dataLength = count * 2352;
    return command;
}

MmcCommand Mmc_SetCdSpeed(uint16_t kbPerSecond)
{
    MmcCommand command;
    command.cdb[0] = 0xBB;
    command.cdb[2] = uint8_t(kbPerSecond >> 8);
    command.cdb[3] = uint8_t(kbPerSecond);
    command.cdb[4] = 0xFF; // writing speed: whatever the drive likes
    command.cdb[5] = 0xFF;
    command.cdbLength = 12;
    return command;
}
