// What a drive answers, read back: sense data, the table of contents and the
// identity; the careful reads against a drive made of a function; and the
// drive behind a mount.
#include "disc/cd_drive.h"
#include "disc/cd_codes.h"
#include "disc/mmc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

namespace
{

// Takes ints so that literals such as 0xF0 can be listed without narrowing errors; each value is
// cut to its low byte.
std::vector<uint8_t> bytes(std::initializer_list<int> list)
{
    std::vector<uint8_t> out;
    for (int b : list) out.push_back(uint8_t(b));
    return out;
}

} // namespace

TEST(Mmc, Sense)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> data;
        bool ok;
        uint8_t key, asc, ascq;
        bool hasInformation;
        uint32_t information;
    };
    // Fixed format keeps the key in the low bits of byte 2, ASC and ASCQ in bytes 12 and 13, and
    // the information big-endian in bytes 3 to 6. 0xF0 sets bit 7, the valid flag, and 00 00 03 E8
    // is expected as 1000; the 0x70 cases expect none. Descriptor format (0x72) keeps key, ASC and
    // ASCQ in bytes 1 to 3, and its information descriptor at byte 8 carries bytes 12 to 19, here
    // ending 01 00, which is 256.
    const Case cases[] = {
        {"fixed, medium error at 1000", bytes({0xF0, 0, 0x03, 0, 0, 0x03, 0xE8, 10, 0, 0, 0, 0, 0x11, 0x00}),
         true, 3, 0x11, 0, true, 1000},
        {"fixed, no medium, no information", bytes({0x70, 0, 0x02, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x3A, 0x00}),
         true, 2, 0x3A, 0, false, 0},
        {"fixed, cut before the codes", bytes({0x70, 0, 0x05}), true, 5, 0, 0, false, 0},
        {"fixed, too short for a key", bytes({0x70, 0}), false, 0, 0, 0, false, 0},
        {"descriptor, with information",
         bytes({0x72, 0x03, 0x11, 0x05, 0, 0, 0, 12, 0x00, 10, 0x80, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00}), true,
         3, 0x11, 5, true, 256},
        {"descriptor, a descriptor longer than the data",
         bytes({0x72, 0x02, 0x04, 0x01, 0, 0, 0, 40, 0x00, 200}), true, 2, 4, 1, false, 0},
        {"unknown response code", bytes({0x7F, 0, 3, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x11, 0}), false, 0, 0, 0,
         false, 0},
        {"empty", {}, false, 0, 0, 0, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MmcSense sense;
        EXPECT_EQ(Mmc_ParseSense(c.data.data(), c.data.size(), sense), c.ok);
        // A failed parse gives no values to compare, so the fields are left unchecked.
        if (!c.ok) continue;
        EXPECT_EQ(sense.key, c.key);
        EXPECT_EQ(sense.asc, c.asc);
        EXPECT_EQ(sense.ascq, c.ascq);
        EXPECT_EQ(sense.hasInformation, c.hasInformation);
        EXPECT_EQ(sense.information, c.information);
    }
}

TEST(Mmc, Outcome)
{
    // Builds a result as a transport would fill it; status 2 is SCSI CHECK CONDITION.
    auto result = [](uint8_t status, uint16_t host, std::vector<uint8_t> sense)
    {
        MmcResult r;
        r.status = status;
        r.hostStatus = host;
        // memcpy is skipped for an empty vector, whose data() may be null.
        if (!sense.empty()) std::memcpy(r.sense, sense.data(), sense.size());
        r.senseLength = uint8_t(sense.size());
        return r;
    };
    // Fixed-format sense: response code 0x70, key at byte 2, additional length 10, ASC at byte 12.
    auto fixed = [](int key, int asc) { return bytes({0x70, 0, key, 0, 0, 0, 0, 10, 0, 0, 0, 0, asc, 0}); };
    struct Case
    {
        const char* name;
        MmcResult result;
        MmcOutcome outcome;
    };
    // Only the error field is set, so the outcome must be Failed although status and host status
    // are left at their defaults.
    MmcResult unsent;
    unsent.error = 5;
    // The key decides most cases, but ASC 0x3A gives NoDisc under key 2 and key 6 alike, and key 1
    // (recovered) counts as Good. CHECK CONDITION without sense bytes, a nonzero host status or a
    // send error each give Failed.
    const Case cases[] = {
        {"good", result(0, 0, {}), MmcOutcome::Good},
        {"recovered error", result(2, 0, fixed(1, 0x17)), MmcOutcome::Good},
        {"no medium", result(2, 0, fixed(2, 0x3A)), MmcOutcome::NoDisc},
        {"becoming ready", result(2, 0, fixed(2, 0x04)), MmcOutcome::NotReady},
        {"medium error", result(2, 0, fixed(3, 0x11)), MmcOutcome::MediumError},
        {"illegal request", result(2, 0, fixed(5, 0x20)), MmcOutcome::Illegal},
        {"medium changed", result(2, 0, fixed(6, 0x28)), MmcOutcome::UnitAttention},
        {"medium removed, as a unit attention", result(2, 0, fixed(6, 0x3A)), MmcOutcome::NoDisc},
        {"check condition without sense", result(2, 0, {}), MmcOutcome::Failed},
        {"the adapter lost it", result(0, 1, {}), MmcOutcome::Failed},
        {"never sent", unsent, MmcOutcome::Failed},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Mmc_Outcome(c.result), c.outcome);
    }
}

TEST(Mmc, Toc)
{
    auto entry = [](int track, int control, uint32_t lba)
    {
        // An 8-byte track descriptor: reserved, ADR 1 in the high nibble with control bits in the
        // low (4 marks data in these cases), track number, reserved, then the start address
        // big-endian.
        return bytes({0, 0x10 | control, track, 0, int(lba >> 24), int(lba >> 16 & 0xFF),
                      int(lba >> 8 & 0xFF), int(lba & 0xFF)});
    };
    // The header holds a length counting the bytes after itself, the first track, and the last
    // track, which is the entry count less the lead-out.
    auto toc = [](std::vector<std::vector<uint8_t>> entries, int lengthDelta = 0)
    {
        std::vector<uint8_t> out(4);
        for (auto& e : entries) out.insert(out.end(), e.begin(), e.end());
        // Two entries make 20 bytes and a length of 18; lengthDelta lets a case claim more or
        // fewer bytes than are sent.
        size_t length = out.size() - 2 + size_t(lengthDelta);
        out[0] = uint8_t(length >> 8);
        out[1] = uint8_t(length);
        out[2] = 1;
        out[3] = uint8_t(entries.size() - 1);
        return out;
    };
    struct Case
    {
        const char* name;
        std::vector<uint8_t> data;
        bool ok;
        uint32_t first, count; // of the data track
    };
    // A data track runs to the next entry's start, lead-out (0xAA) included: in "audio then data"
    // track 2 starts at 3000 and the lead-out at 9000, giving 3000 and 6000. Claiming 800 extra
    // bytes still parses what came, while 8 fewer lose the lead-out. 0xFFFFFF6A is negative as a
    // signed 32-bit value.
    const Case cases[] = {
        {"one data track", toc({entry(1, 4, 0), entry(0xAA, 4, 1955)}), true, 0, 1955},
        {"data then audio", toc({entry(1, 4, 0), entry(2, 0, 5000), entry(0xAA, 0, 9000)}), true, 0, 5000},
        {"audio then data", toc({entry(1, 0, 0), entry(2, 4, 3000), entry(0xAA, 4, 9000)}), true, 3000, 6000},
        {"audio only", toc({entry(1, 0, 0), entry(0xAA, 0, 9000)}), true, 0, 0},
        {"no lead-out", toc({entry(1, 4, 0), entry(2, 4, 10)}), false, 0, 0},
        {"a track past the lead-out", toc({entry(1, 4, 0), entry(2, 4, 700), entry(0xAA, 4, 600)}), false, 0,
         0},
        {"tracks out of order", toc({entry(2, 4, 0), entry(1, 4, 10), entry(0xAA, 4, 600)}), false, 0, 0},
        {"track number 0", toc({entry(0, 4, 0), entry(0xAA, 4, 600)}), false, 0, 0},
        {"a length longer than what came", toc({entry(1, 4, 0), entry(0xAA, 4, 600)}, 800), true, 0, 600},
        {"a length that cuts the lead-out off", toc({entry(1, 4, 0), entry(0xAA, 4, 600)}, -8), false, 0, 0},
        {"a negative address", toc({entry(1, 4, 0xFFFFFF6A), entry(0xAA, 4, 600)}), false, 0, 0},
        {"header only", bytes({0, 2, 1, 1}), false, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CdToc parsed;
        EXPECT_EQ(Mmc_ParseToc(c.data.data(), c.data.size(), parsed), c.ok);
        if (!c.ok) continue;
        uint32_t first = 0, count = 0;
        // A count of 0 in the cases means no data track, and Mmc_DataTrack must then report false.
        EXPECT_EQ(Mmc_DataTrack(parsed, first, count), c.count != 0);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(count, c.count);
    }
}

TEST(Mmc, Inquiry)
{
    // Space padding, as inquiry strings use; byte 0 is the peripheral type, vendor bytes 8 to 15,
    // model 16 to 31, revision 32 to 35.
    std::vector<uint8_t> data(36, ' ');
    data[0] = 0x05;
    std::memcpy(data.data() + 8, "QUILLSIM", 8);
    std::memcpy(data.data() + 16, "Virtual CD-RW\x01  ", 16);
    std::memcpy(data.data() + 32, "1.00", 4);
    MmcInquiry inquiry;
    ASSERT_TRUE(Mmc_ParseInquiry(data.data(), data.size(), inquiry));
    EXPECT_EQ(inquiry.peripheralType, kPeripheralOptical);
    EXPECT_EQ(inquiry.vendor, "QUILLSIM");
    EXPECT_EQ(inquiry.model, "Virtual CD-RW"); // a control byte is no letter
    EXPECT_EQ(inquiry.revision, "1.00");
    // Cut short: what came is read.
    ASSERT_TRUE(Mmc_ParseInquiry(data.data(), 12, inquiry));
    // Only bytes 8 to 11 of the vendor arrived, and none of the model.
    EXPECT_EQ(inquiry.vendor, "QUIL");
    EXPECT_EQ(inquiry.model, "");
    // No device behind the unit.
    data[0] = 0x7F;
    EXPECT_FALSE(Mmc_ParseInquiry(data.data(), data.size(), inquiry));
}

namespace
{

// A drive made of a function: raw Mode 1 sectors, with faults by sector.
struct FakeDrive
{
    // A negative count is never decremented, so that sector fails every read.
    std::map<uint32_t, int> failTimes;                // medium errors before the sector reads
    uint32_t noDiscFrom = UINT32_MAX;                 // the disc is gone from this sector on
    // Logged so the test can check the order of retries.
    std::vector<std::pair<uint32_t, uint32_t>> reads; // lba, count of each READ CD
    // Each speed a SET CD SPEED asked for, from CDB bytes 2 and 3.
    std::vector<uint16_t> speeds;

    // Writes a raw 2352-byte Mode 1 sector: sync (00, ten FF, 00), header, 2048 bytes of user data
    // that depend on the LBA so sectors differ, then EDC and ECC.
    static void sector(uint8_t* out, uint32_t lba)
    {
        std::memset(out, 0, 2352);
        std::memset(out + 1, 0xFF, 10);
        // The header time counts from the 150-sector pregap, in BCD minutes, seconds and frames
        // (75 a second, 4500 a minute): LBA 100 gives 250, written 0x00 0x03 0x25.
        uint32_t a = lba + 150;
        out[12] = uint8_t((a / 4500) / 10 * 16 + (a / 4500) % 10);
        out[13] = uint8_t((a / 75 % 60) / 10 * 16 + (a / 75 % 60) % 10);
        out[14] = uint8_t((a % 75) / 10 * 16 + (a % 75) % 10);
        out[15] = 1;
        for (int i = 0; i < 2048; ++i) out[16 + i] = uint8_t(lba * 7 + i);
        // The EDC covers sync, header and data; the eight bytes after it stay zero from the
        // memset.
        uint32_t edc = cdEdc(out, 2064);
        std::memcpy(out + 2064, &edc, 4);
        // Parity is computed last because it covers the header, data and EDC written above.
        cdEcc(out, false, out + 2076);
    }

    // Answers opcode 0xBB (SET CD SPEED) by logging, 0xBE (READ CD) from the generator, and
    // anything else with key 5, ASC 0x20. It returns true in every case, so failures show only in
    // status and sense.
    static bool send(void* context, const MmcCommand& command, MmcResult& result)
    {
        FakeDrive& drive = *static_cast<FakeDrive*>(context);
        // Cleared first so status and sense from an earlier command don't carry over.
        result = MmcResult{};
        auto sense = [&](int key, int asc)
        {
            result.status = 2;
            result.sense[0] = 0x70;
            result.sense[2] = uint8_t(key);
            result.sense[12] = uint8_t(asc);
            result.senseLength = 18;
            // A residual equal to the requested length says no data came.
            result.residual = int32_t(command.dataLength);
        };
        if (command.cdb[0] == 0xBB)
        {
            drive.speeds.push_back(uint16_t(command.cdb[2] << 8 | command.cdb[3]));
            return true;
        }
        if (command.cdb[0] != 0xBE)
        {
            sense(5, 0x20);
            return true;
        }
        // READ CD carries the start LBA in CDB bytes 2 to 5 and a 24-bit sector count in bytes 6
        // to 8.
        uint32_t lba =
            uint32_t(command.cdb[2]) << 24 | command.cdb[3] << 16 | command.cdb[4] << 8 | command.cdb[5];
        uint32_t count = uint32_t(command.cdb[6]) << 16 | command.cdb[7] << 8 | command.cdb[8];
        drive.reads.emplace_back(lba, count);
        // Every sector is checked before any is written, so one bad or missing sector fails the
        // whole command and the reader must narrow down to it.
        for (uint32_t i = 0; i < count; ++i)
        {
            if (lba + i >= drive.noDiscFrom)
            {
                sense(2, 0x3A);
                return true;
            }
            auto bad = drive.failTimes.find(lba + i);
            // Zero means the sector reads; a positive count drops by one per failure, so {105, 2}
            // fails twice and reads on the third try.
            if (bad != drive.failTimes.end() && bad->second != 0)
            {
                if (bad->second > 0) bad->second -= 1;
                sense(3, 0x11);
                return true;
            }
        }
        for (uint32_t i = 0; i < count; ++i) sector(command.data + size_t(i) * 2352, lba + i);
        return true;
    }
};

} // namespace

TEST(CdDrive, CarefulReads)
{
    struct Case
    {
        const char* name;
        std::map<uint32_t, int> failTimes; // -1: always
        uint32_t noDiscFrom;
        MmcOutcome outcome;
        std::vector<uint32_t> unreadable;
    };
    // Each case reads sectors 100 to 115; unreadable lists those that must be flagged in bad, and
    // stats must count as many.
    const Case cases[] = {
        {"a clean run", {}, UINT32_MAX, MmcOutcome::Good, {}},
        {"a sector that reads on the third try", {{105, 2}}, UINT32_MAX, MmcOutcome::Good, {}},
        {"a sector that never reads", {{105, -1}}, UINT32_MAX, MmcOutcome::Good, {105}},
        {"two that never read", {{100, -1}, {115, -1}}, UINT32_MAX, MmcOutcome::Good, {100, 115}},
        {"the disc taken out", {}, 110, MmcOutcome::NoDisc, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeDrive fake;
        fake.failTimes = c.failTimes;
        fake.noDiscFrom = c.noDiscFrom;
        CdDrive drive;
        drive.send = FakeDrive::send;
        drive.context = &fake;
        std::vector<uint8_t> out(16 * 2352);
        std::vector<bool> bad;
        CdReadStats stats;
        std::atomic<bool> cancel{false};
        EXPECT_EQ(CdDrive_ReadCareful(drive, 100, 16, out.data(), bad, 1000, 5, stats, cancel), c.outcome);
        if (c.outcome != MmcOutcome::Good) continue;
        std::vector<uint32_t> unreadable;
        for (uint32_t i = 0; i < 16; ++i)
        {
            if (bad[i])
            {
                unreadable.push_back(100 + i);
                continue;
            }
            uint8_t want[2352];
            // Rebuilt by the same generator, so every sector not flagged must come back exact.
            FakeDrive::sector(want, 100 + i);
            EXPECT_EQ(std::memcmp(out.data() + size_t(i) * 2352, want, 2352), 0) << "sector " << 100 + i;
        }
        EXPECT_EQ(unreadable, c.unreadable);
        EXPECT_EQ(stats.unreadable.load(), c.unreadable.size());
        // Every retry of a failing sector comes after a read far from it, so
        // that the drive's cache cannot answer it.
        for (size_t k = 1; k < fake.reads.size(); ++k)
            if (fake.reads[k] == fake.reads[k - 1] && fake.reads[k].second == 1)
                ADD_FAILURE() << "sector " << fake.reads[k].first << " read twice in a row";
        // Repeated failures slow the drive down.
        EXPECT_EQ(!fake.speeds.empty(), !c.unreadable.empty());
    }
}

TEST(CdDrive, MountSource)
{
    // Lines in Linux mountinfo form: IDs, major:minor, root, mount point, options, optional fields
    // up to "-", then filesystem type, source and superblock options; spaces appear as \040.
    const std::string mountinfo =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "98 22 11:0 / /media/player/QUILLMERE\\040PSX ro,nosuid shared:50 - iso9660 /dev/sr0 ro,uid=1000\n"
        "99 22 0:55 / /mnt/fuse rw - fuse.fuseiso fuseiso rw\n"
        "100 22 11:1 / /mnt/odd ro - udf /dev/disk/by-label/Odd\\040name ro\n"
        "garbage line\n";
    EXPECT_EQ(CdDrive_SourceOfDevice(11, 0, mountinfo), "/dev/sr0");
    // The source's \040 comes back as a space.
    EXPECT_EQ(CdDrive_SourceOfDevice(11, 1, mountinfo), "/dev/disk/by-label/Odd name");
    // A source that is no device path is returned as written.
    EXPECT_EQ(CdDrive_SourceOfDevice(0, 55, mountinfo), "fuseiso");
    // 8:1 is listed but not 8:2, so both numbers must match; no match gives an empty string, and
    // the garbage line does not stop the scan.
    EXPECT_EQ(CdDrive_SourceOfDevice(8, 2, mountinfo), "");
    // A folder that is no drive's mount (the test's own folder) has no drive.
    EXPECT_EQ(CdDrive_ForFolder("."), "");
}
