// An optical drive on Linux: opened without taking it from anyone (no
// O_EXCL), driven with MMC commands through SG_IO, and the reads of raw
// sectors that a scratched disc needs (retries that get past the drive's
// cache, a lower speed after repeated failures). Also: the list of the
// machine's drives from sysfs, and the drive whose disc is mounted at a
// folder.
//
// Every function reports through its return value and a message for the
// user; nothing throws.
#pragma once

#include "disc/mmc.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// One opened drive. Commands go through `send`, which a test may replace.
struct CdDrive
{
    int fd = -1;
    std::string device;
    MmcSend send = nullptr;
    void* context = nullptr;
    uint32_t timeoutMs = 10000;
};

// True when drives can be driven here (Linux); elsewhere every function
// below fails with a message saying so.
bool CdDrive_Supported();

// Opens `device` read-only (read-write when permitted) and non-blocking,
// never exclusively. False with `error` set ("Cannot open /dev/sr0: ...").
bool CdDrive_Open(CdDrive& drive, const std::string& device, std::string& error);
void CdDrive_Close(CdDrive& drive);

// Sends one command; the result's statuses are filled.
bool CdDrive_Send(CdDrive& drive, const MmcCommand& command, MmcResult& result);

// Whether `path` is an optical drive: a block device that answers INQUIRY
// with peripheral type 5. Does not depend on sysfs.
bool CdDrive_IsDrive(const std::string& path, MmcInquiry* inquiry = nullptr);

enum class CdDiscState : uint8_t
{
    Ready,
    NoDisc,
    NotReady,
    Failed, // the drive did not answer as a drive does
};
// TEST UNIT READY, with a unit attention (a disc just changed) asked again.
CdDiscState CdDrive_DiscState(CdDrive& drive);
// Waits until the disc is ready, at most `waitMs`, asking every 250 ms;
// gives up early when `cancel` is set.
CdDiscState CdDrive_WaitReady(CdDrive& drive, uint32_t waitMs, const std::atomic<bool>* cancel = nullptr);

bool CdDrive_Inquiry(CdDrive& drive, MmcInquiry& out);
bool CdDrive_ReadToc(CdDrive& drive, CdToc& out, MmcOutcome* outcome = nullptr);
// Speed as a multiple of 150 KiB/s (0: the drive's fastest).
bool CdDrive_SetSpeed(CdDrive& drive, uint32_t times);

// One READ CD of raw sectors, no retry: its outcome and, for a medium error,
// the sense (whose information names the failing sector when the drive says).
MmcOutcome CdDrive_ReadRaw(CdDrive& drive, uint32_t lba, uint32_t count, uint8_t* out,
                           MmcSense* sense = nullptr);

// The volume label of the disc's ISO 9660 primary descriptor (sector 16),
// trailing spaces dropped; empty when it has none.
std::string CdDrive_VolumeLabel(CdDrive& drive);

// How the careful reads of one disc go: what the progress view shows.
struct CdReadStats
{
    std::atomic<uint32_t> retrying{0};   // sectors being retried now
    std::atomic<uint32_t> unreadable{0}; // sectors given up on so far
    std::atomic<uint32_t> speedKb{0};    // the speed last asked for (0: fastest)
};

// Reads `count` raw sectors from `lba` into `out`, retrying each sector that
// fails with a medium error (or whose stored checks fail) up to `retries`
// times: each retry first reads a sector far away so that the drive's cache
// cannot answer again, and after repeated failures the speed is lowered.
// `bad[i]` is set for each sector still unreadable; its bytes are zero.
// Returns Good when every sector was read or given up on; NoDisc, NotReady,
// Illegal or Failed when the read as a whole cannot go on (the disc was
// taken out, the drive refuses). `cancel` is looked at between commands.
MmcOutcome CdDrive_ReadCareful(CdDrive& drive, uint32_t lba, uint32_t count, uint8_t* out,
                               std::vector<bool>& bad, uint32_t discSectors, uint32_t retries,
                               CdReadStats& stats, const std::atomic<bool>& cancel);

// One drive of the machine as listed.
struct CdDriveListing
{
    std::string device; // "/dev/sr0"
    std::string vendor;
    std::string model;
    CdDiscState state = CdDiscState::Failed;
    std::string label;   // the disc's volume label, when ready
    std::string problem; // why the drive could not be opened ("Cannot open /dev/sr0: ...")
};
// The machine's optical drives, from `sysBlock` (a folder shaped like
// /sys/class/block: its "sr*" entries). Each is opened and asked; none is
// waited for. Empty `sysBlock`: QUILLMERE_SYS_BLOCK, else /sys/class/block.
std::vector<CdDriveListing> CdDrive_List(const std::string& sysBlock = {});

// The drive whose disc is mounted at `folder` (or at a folder above it): its
// device path, found by the folder's st_dev in `mountinfo`'s lines, when that
// device is an optical drive; empty otherwise. Empty `mountinfo`:
// QUILLMERE_MOUNTINFO, else /proc/self/mountinfo.
std::string CdDrive_ForFolder(const std::string& folder, const std::string& mountinfo = {});
// The same from a device number and a mountinfo text (for tests).
std::string CdDrive_SourceOfDevice(unsigned major, unsigned minor, const std::string& mountinfoText);
