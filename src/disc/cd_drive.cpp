// Driving an optical drive through SG_IO, and finding the machine's drives.
#include "disc/cd_drive.h"
#include "disc/reason_text.h"

#include "disc/sector_check.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#ifdef __linux__
#include <dirent.h>
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace
{

#ifdef __linux__
// Puts one command to the drive's file descriptor as an SG_IO request. True only means the ioctl
// itself went through; whether the drive accepted the command is left in the status fields for
// Mmc_Outcome to judge. The ioctl is repeated when a signal interrupts it.
bool sendSgIo(void* context, const MmcCommand& command, MmcResult& result)
{
    const CdDrive& drive = *static_cast<const CdDrive*>(context);
    // Cleared first so that no status or sense from an earlier command survives into this one's
    // result.
    result = MmcResult{};
    sg_io_hdr_t io{};
    io.interface_id = 'S';
    switch (command.direction)
    {
        case MmcDirection::None:
            io.dxfer_direction = SG_DXFER_NONE;
            break;
        case MmcDirection::FromDevice:
            io.dxfer_direction = SG_DXFER_FROM_DEV;
            break;
        case MmcDirection::ToDevice:
            io.dxfer_direction = SG_DXFER_TO_DEV;
            break;
    }
    io.cmd_len = command.cdbLength;
    io.cmdp = const_cast<unsigned char*>(command.cdb);
    io.dxferp = command.data;
    io.dxfer_len = command.dataLength;
    io.sbp = result.sense;
    io.mx_sb_len = sizeof result.sense;
    io.timeout = command.timeoutMs;
    int rc;
    do rc = ioctl(drive.fd, SG_IO, &io);
    while (rc < 0 && errno == EINTR);
    if (rc < 0)
    {
        // Keeps `error` nonzero on failure even if errno was somehow left at zero, so callers can
        // tell a failed send from a sent one.
        result.error = errno ? errno : EIO;
        return false;
    }
    result.status = io.status;
    result.hostStatus = io.host_status;
    result.driverStatus = io.driver_status & ~0x08; // DRIVER_SENSE only says sense came
    result.residual = io.resid;
    // The driver reports how many sense bytes it wrote; the count is clamped to the size of
    // `result.sense`, the buffer that `sbp` pointed at.
    result.senseLength = std::min<uint8_t>(io.sb_len_wr, sizeof result.sense);
    return true;
}
#endif

// 1x is 75 sectors a second; drives count speeds in kB/s of raw data.
constexpr uint32_t kKbPerTimes = 177;

// Sends and classifies in one step. Only Good counts as success, and `sense` is filled for callers
// that want the failing sector.
bool sendChecked(CdDrive& drive, const MmcCommand& command, MmcOutcome& outcome, MmcSense* sense = nullptr)
{
    MmcResult result;
    CdDrive_Send(drive, command, result);
    outcome = Mmc_Outcome(result, sense);
    // A transfer cut short is no answer, whatever the status says.
    if (outcome == MmcOutcome::Good && command.direction == MmcDirection::FromDevice && result.residual != 0)
        outcome = MmcOutcome::Failed;
    return outcome == MmcOutcome::Good;
}

// A sector counts as read only when the sector checker finds nothing damaged in it, whatever the
// drive reported.
bool sectorOk(const uint8_t* sector, uint32_t lba)
{
    return !isDamaged(checkRawSector(sector, lba));
}

} // namespace

bool CdDrive_Supported()
{
#ifdef __linux__
    return true;
#else
    return false;
#endif
}

bool CdDrive_Open(CdDrive& drive, const std::string& device, std::string& error)
{
    // Any descriptor already held is closed first, so opening again on the same CdDrive does not
    // leak the old one.
    CdDrive_Close(drive);
#ifdef __linux__
    // Non-blocking, so that a drive with no disc opens at all; never
    // exclusive, so that a desktop's own reader of the disc keeps it.
    int fd = ::open(device.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // Read-write is asked for first. Only a refusal of permission or a read-only device falls back
    // to read-only; any other error fails at once.
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
        fd = ::open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        error = Text_Format(R_("Cannot open %s: %s"), device.c_str(), std::strerror(errno));
        return false;
    }
    drive.fd = fd;
    drive.device = device;
    drive.send = sendSgIo;
    // `context` points at this very CdDrive, so the struct must stay at its address as long as
    // commands are sent through it.
    drive.context = &drive;
    return true;
#else
    error = Text_Format(R_("Cannot open %s: drives are read only on Linux"), device.c_str());
    return false;
#endif
}

void CdDrive_Close(CdDrive& drive)
{
#ifdef __linux__
    if (drive.fd >= 0) ::close(drive.fd);
#endif
    drive.fd = -1;
}

bool CdDrive_Send(CdDrive& drive, const MmcCommand& command, MmcResult& result)
{
    if (!drive.send)
    {
        result = MmcResult{};
        result.error = EBADF;
        return false;
    }
    MmcCommand timed = command;
    // The drive's limit caps every command. For example, a read asking 20000 ms on a default drive
    // runs with 10000 ms, and a listed drive gets 3000 ms.
    timed.timeoutMs = std::min(command.timeoutMs, drive.timeoutMs);
    return drive.send(drive.context, timed, result);
}

bool CdDrive_IsDrive(const std::string& path, MmcInquiry* inquiry)
{
#ifdef __linux__
    struct stat info;
    // Only block devices are opened at all. Any drive that opens and answers INQUIRY as optical
    // counts, and `inquiry` is written only then.
    if (::stat(path.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) return false;
    CdDrive drive;
    std::string error;
    if (!CdDrive_Open(drive, path, error)) return false;
    MmcInquiry found;
    bool ok = CdDrive_Inquiry(drive, found) && found.peripheralType == kPeripheralOptical;
    CdDrive_Close(drive);
    if (ok && inquiry) *inquiry = found;
    return ok;
#else
    (void)path;
    (void)inquiry;
    return false;
#endif
}

CdDiscState CdDrive_DiscState(CdDrive& drive)
{
    // A drive reports a disc change once, as a unit attention, to the next
    // command: asking again gives the state itself.
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        MmcOutcome outcome;
        sendChecked(drive, Mmc_TestUnitReady(), outcome);
        switch (outcome)
        {
            case MmcOutcome::Good:
                return CdDiscState::Ready;
            case MmcOutcome::NoDisc:
                return CdDiscState::NoDisc;
            case MmcOutcome::NotReady:
                return CdDiscState::NotReady;
            case MmcOutcome::UnitAttention:
                continue;
            default:
                return CdDiscState::Failed;
        }
    }
    // Four unit attentions in a row are taken as a disc still settling, not as a failure.
    return CdDiscState::NotReady;
}

CdDiscState CdDrive_WaitReady(CdDrive& drive, uint32_t waitMs, const std::atomic<bool>* cancel)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;)
    {
        CdDiscState state = CdDrive_DiscState(drive);
        if (state != CdDiscState::NotReady) return state;
        // Five sleeps of 50 ms make the 250 ms between questions. Cancel and the deadline are
        // checked before each sleep, so either one ends the wait within about 50 ms. With `waitMs`
        // of 0 the drive is still asked once.
        for (int i = 0; i < 5; ++i)
        {
            if ((cancel && cancel->load()) || std::chrono::steady_clock::now() >= until) return state;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}

bool CdDrive_Inquiry(CdDrive& drive, MmcInquiry& out)
{
    uint8_t data[96] = {};
    MmcResult result;
    CdDrive_Send(drive, Mmc_Inquiry(data, sizeof data), result);
    if (Mmc_Outcome(result) != MmcOutcome::Good) return false;
    // INQUIRY may answer fewer bytes than asked for: the residual says how many.
    const int32_t came = int32_t(sizeof data) - std::max<int32_t>(0, result.residual);
    return came > 0 && Mmc_ParseInquiry(data, size_t(came), out);
}

bool CdDrive_ReadToc(CdDrive& drive, CdToc& out, MmcOutcome* outcome)
{
    // A 4-byte header and room for 100 track descriptors of 8 bytes each.
    uint8_t data[4 + 100 * 8] = {};
    MmcResult result;
    CdDrive_Send(drive, Mmc_ReadToc(data, sizeof data), result);
    MmcOutcome got = Mmc_Outcome(result);
    if (outcome) *outcome = got;
    if (got != MmcOutcome::Good) return false;
    const int32_t came = int32_t(sizeof data) - std::max<int32_t>(0, result.residual);
    if (came <= 0) return false;
    if (!Mmc_ParseToc(data, size_t(came), out))
    {
        // A reply that arrived but cannot be parsed is reported to the caller as Failed, not Good.
        if (outcome) *outcome = MmcOutcome::Failed;
        return false;
    }
    return true;
}

bool CdDrive_SetSpeed(CdDrive& drive, uint32_t times)
{
    // 0xFFFF asks for the fastest speed, so real speeds are capped one below it. One times is 75
    // sectors of 2352 bytes a second, 176.4 kB/s, counted as 177. For example, 8 gives 1416;
    // anything above 370 is capped at 0xFFFE.
    const uint32_t kb = times == 0 ? 0xFFFF : std::min<uint32_t>(times * kKbPerTimes, 0xFFFE);
    MmcOutcome outcome;
    return sendChecked(drive, Mmc_SetCdSpeed(uint16_t(kb)), outcome);
}

MmcOutcome CdDrive_ReadRaw(CdDrive& drive, uint32_t lba, uint32_t count, uint8_t* out, MmcSense* sense)
{
    MmcOutcome outcome;
    // Cancel is looked at between commands: a command must stay short even
    // at 1x, so a long read is several of them (the callers keep `count`
    // small). A unit attention is answered by asking again.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        MmcCommand command = Mmc_ReadCdRaw(lba, count, out);
        // Capped in turn by the drive's own timeout in CdDrive_Send.
        command.timeoutMs = 20000;
        sendChecked(drive, command, outcome, sense);
        if (outcome != MmcOutcome::UnitAttention) break;
    }
    return outcome;
}

std::string CdDrive_VolumeLabel(CdDrive& drive)
{
    uint8_t sector[2352];
    if (CdDrive_ReadRaw(drive, 16, 1, sector) != MmcOutcome::Good) return {};
    // Byte 15 of a raw sector is its mode. Mode 1 user data starts at 16; Mode 2 data starts at
    // 24, past the 8-byte subheader. Any other mode has no label.
    const size_t data = sector[15] == 1 ? 16 : sector[15] == 2 ? 24 : 0;
    if (!data || std::memcmp(sector + data + 1, "CD001", 5) != 0) return {};
    std::string label;
    // The 32 label bytes at 40 to 71 of the descriptor. Bytes outside printable ASCII become
    // spaces, so the result is always plain text.
    for (size_t i = 40; i < 72; ++i)
        label.push_back(sector[data + i] >= 0x20 && sector[data + i] < 0x7F ? char(sector[data + i]) : ' ');
    while (!label.empty() && label.back() == ' ') label.pop_back();
    return label;
}

MmcOutcome CdDrive_ReadCareful(CdDrive& drive, uint32_t lba, uint32_t count, uint8_t* out,
                               std::vector<bool>& bad, uint32_t discSectors, uint32_t retries,
                               CdReadStats& stats, const std::atomic<bool>& cancel)
{
    // Every flag starts clear, so on an early return no sector is marked bad.
    bad.assign(count, false);
    MmcOutcome outcome = CdDrive_ReadRaw(drive, lba, count, out);
    if (outcome == MmcOutcome::Good)
    {
        bool allOk = true;
        for (uint32_t i = 0; i < count && allOk; ++i) allOk = sectorOk(out + size_t(i) * 2352, lba + i);
        if (allOk) return outcome;
    }
    else if (outcome != MmcOutcome::MediumError)
        return outcome;

    // Sector by sector: those that read well are kept, the others retried.
    uint8_t far[2352];
    // After a medium error the buffer's contents are unknown, so every sector is read again. After
    // a Good read, only those that fail the check are.
    for (uint32_t i = 0; i < count; ++i)
    {
        uint8_t* sector = out + size_t(i) * 2352;
        const uint32_t at = lba + i;
        if (outcome == MmcOutcome::Good && sectorOk(sector, at)) continue;
        bool read = false;
        uint32_t failures = 0;
        // Attempt 0 is a plain reread; attempts 1 to `retries` each first read a far sector. This
        // makes at most `retries` + 1 reads of the sector itself.
        for (uint32_t attempt = 0; attempt <= retries && !read; ++attempt)
        {
            if (cancel.load()) return MmcOutcome::Failed;
            if (attempt > 0)
            {
                stats.retrying.store(1);
                // A far sector first: a drive answers a repeated read from
                // its cache, which holds what failed a moment ago.
                uint32_t away = discSectors > 2 ? (at + discSectors / 2) % discSectors : 0;
                MmcOutcome farOutcome = CdDrive_ReadRaw(drive, away, 1, far);
                if (farOutcome == MmcOutcome::NoDisc || farOutcome == MmcOutcome::NotReady) return farOutcome;
                // Slower reads see more of a scratched disc.
                if (failures == 2)
                {
                    uint32_t now = stats.speedKb.load();
                    // An unknown current speed drops to 4x (708 kB/s); otherwise it halves, never
                    // below 1x. For example, 1416 becomes 708.
                    uint32_t slower = now == 0 ? 4 * kKbPerTimes : std::max(kKbPerTimes, now / 2);
                    if (slower != now && CdDrive_SetSpeed(drive, slower / kKbPerTimes))
                        stats.speedKb.store(slower);
                }
            }
            // Any outcome other than Good or a medium error ends the whole read, since the drive
            // or disc can no longer be relied on.
            MmcOutcome one = CdDrive_ReadRaw(drive, at, 1, sector);
            if (one == MmcOutcome::Good && sectorOk(sector, at))
                read = true;
            else if (one == MmcOutcome::Good || one == MmcOutcome::MediumError)
                failures += 1;
            else
            {
                stats.retrying.store(0);
                return one;
            }
        }
        stats.retrying.store(0);
        // A sector given up on is zeroed and flagged, and the careful read goes on with the next
        // one.
        if (!read)
        {
            std::memset(sector, 0, 2352);
            bad[i] = true;
            stats.unreadable.fetch_add(1);
        }
    }
    // Good even when sectors were given up on; callers learn of them from `bad` and
    // `stats.unreadable`.
    return MmcOutcome::Good;
}

std::vector<CdDriveListing> CdDrive_List(const std::string& sysBlock)
{
    std::vector<CdDriveListing> drives;
#ifdef __linux__
    std::string root = sysBlock;
    if (root.empty())
    {
        const char* env = std::getenv("QUILLMERE_SYS_BLOCK");
        root = env && *env ? env : "/sys/class/block";
    }
    DIR* dir = ::opendir(root.c_str());
    if (!dir) return drives;
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir))
    {
        std::string name = entry->d_name;
        // Accepts "sr" followed by one or more digits and nothing else, so "sr" alone and
        // partition-like names are skipped.
        if (name.size() > 2 && name.compare(0, 2, "sr") == 0 &&
            name.find_first_not_of("0123456789", 2) == std::string::npos)
            names.push_back(name);
    }
    ::closedir(dir);
    // sr2 before sr10.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b)
              { return a.size() != b.size() ? a.size() < b.size() : a < b; });
    for (const std::string& name : names)
    {
        CdDriveListing listing;
        listing.device = "/dev/" + name;
        CdDrive drive;
        std::string error;
        // A drive that cannot be opened is still listed, with the reason in `problem`.
        if (!CdDrive_Open(drive, listing.device, error))
        {
            listing.problem = error;
            drives.push_back(listing);
            continue;
        }
        MmcInquiry inquiry;
        if (CdDrive_Inquiry(drive, inquiry))
        {
            listing.vendor = inquiry.vendor;
            listing.model = inquiry.model;
        }
        // Set after INQUIRY, which therefore runs with the default timeout; only the disc state
        // and label reads are held to 3000 ms.
        drive.timeoutMs = 3000; // a listing never waits long for one drive
        listing.state = CdDrive_DiscState(drive);
        if (listing.state == CdDiscState::Ready) listing.label = CdDrive_VolumeLabel(drive);
        CdDrive_Close(drive);
        drives.push_back(listing);
    }
#else
    (void)sysBlock;
#endif
    return drives;
}

namespace
{
// A mountinfo field with its octal escapes (\040 for a space) undone.
std::string unescapeMountField(const std::string& field)
{
    std::string text;
    for (size_t i = 0; i < field.size(); ++i)
    {
        // Only a backslash followed by three octal digits with a first digit of 0 to 3 is decoded,
        // so the value stays within 255. For example, "\040" becomes a space; any other backslash
        // is kept as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7')
        {
            text.push_back(char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
        }
        else
            text.push_back(field[i]);
    }
    return text;
}
} // namespace

std::string CdDrive_SourceOfDevice(unsigned major, unsigned minor, const std::string& mountinfoText)
{
    // Matched as text against the third field. For example, major 11 and minor 0 give "11:0".
    const std::string wanted = std::to_string(major) + ":" + std::to_string(minor);
    std::istringstream lines(mountinfoText);
    std::string line;
    while (std::getline(lines, line))
    {
        // ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS [OPTIONAL...] - FSTYPE SOURCE SUPEROPTIONS
        std::istringstream fields(line);
        std::string id, parent, device;
        // The first line naming the device wins; lines with too few fields or no " - " separator
        // are skipped.
        if (!(fields >> id >> parent >> device) || device != wanted) continue;
        size_t dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream tail(line.substr(dash + 3));
        std::string type, source;
        if (!(tail >> type >> source)) continue;
        // The source is the first field after the filesystem type.
        return unescapeMountField(source);
    }
    return {};
}

std::string CdDrive_ForFolder(const std::string& folder, const std::string& mountinfo)
{
#ifdef __linux__
    struct stat info;
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
    std::string from = mountinfo;
    if (from.empty())
    {
        // The tests point this at a table of their own making.
        const char* env = std::getenv("QUILLMERE_MOUNTINFO");
        from = env && *env ? env : "/proc/self/mountinfo";
    }
    std::ifstream file(from);
    if (!file) return {};
    std::stringstream text;
    text << file.rdbuf();
    // `st_dev` is the device of the filesystem holding the folder, which is why a folder below the
    // mount point finds the same drive.
    std::string source = CdDrive_SourceOfDevice(major(info.st_dev), minor(info.st_dev), text.str());
    // Sources that are not absolute paths, such as pseudo-filesystems, cannot be drives. A source
    // that is a path is then opened and asked INQUIRY to confirm it.
    if (source.empty() || source[0] != '/') return {};
    return CdDrive_IsDrive(source) ? source : std::string();
#else
    (void)folder;
    (void)mountinfo;
    return {};
#endif
}
