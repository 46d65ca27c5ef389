// Reading a drive's disc once into a scratch image, mending the audio the
// drive could not read, and keeping the image when the player asks.
#include "extract/drive_read.h"

#include "disc/cd_drive.h"
#include "disc/chd_hunks.h"
#include "disc/drive_image.h"
#include "disc/reason_text.h"
#include "extract/disc_reads.h"
#include "extract/output_files.h"
#include "extract/xa_decode.h"

#include <nettle/sha1.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace
{

constexpr size_t kRaw = 2352;

// How fast the drive reads, over the last two seconds or so.
class SpeedMeter
{
public:
    float times(uint64_t sectorsDone)
    {
        const auto now = std::chrono::steady_clock::now();
        m_samples.emplace_back(now, sectorsDone);
        while (m_samples.size() > 2 && now - m_samples[1].first > std::chrono::seconds(2))
            m_samples.pop_front();
        const double seconds = std::chrono::duration<double>(now - m_samples.front().first).count();
        if (seconds < 0.2) return 0.0f;
        return float(double(sectorsDone - m_samples.front().second) / seconds / 75.0);
    }

private:
    std::deque<std::pair<std::chrono::steady_clock::time_point, uint64_t>> m_samples;
};

uint8_t bcd(uint32_t value)
{
    return uint8_t(value / 10 * 16 + value % 10);
}

// A Form 2 audio sector of silence at image sector `index`, with the
// stream's subheader from `model`: every sound group zero decodes to zero
// samples whatever came before.
void silentSector(uint8_t* sector, const uint8_t* model, uint32_t index)
{
    std::memset(sector, 0, kRaw);
    std::memset(sector + 1, 0xFF, 10);
    const uint32_t address = index + 150;
    sector[12] = bcd(address / 75 / 60);
    sector[13] = bcd(address / 75 % 60);
    sector[14] = bcd(address % 75);
    sector[15] = 2;
    std::memcpy(sector + 16, model + 16, 8);
    // Not the end of a record or of the file: the stream goes on past it.
    sector[18] &= uint8_t(~0x81);
    sector[22] &= uint8_t(~0x81);
    // The error detection code stays zero: a Form 2 sector may carry none.
}

int32_t streamKey(const uint8_t* sector)
{
    return int32_t(sector[16]) * 256 + (sector[17] & 0x1F);
}

} // namespace

DriveCopy::~DriveCopy()
{
    if (fd >= 0) ::close(fd);
}

std::filesystem::path DriveCopy::path() const
{
    return std::filesystem::path("/proc/self/fd") / std::to_string(fd);
}

bool readDriveOnce(ExtractionSettings& settings, const std::string& device, DriveCopy& copy)
{
    struct Reading
    {
        ExtractionSettings& settings;
        ~Reading()
        {
            // The install proper counts its own progress from nothing.
            settings.readingDrive.exchange(false);
            settings.retrying.exchange(0);
            settings.progress.exchange(0.0f);
            setCurrentFile(settings, {});
        }
    } reading{settings};
    settings.readingDrive.exchange(true);
    setCurrentFile(settings, device);

    std::string error;
    std::unique_ptr<DriveImage> image = DriveImage::open(device, error, &settings.cancel);
    if (!image)
    {
        if (settings.cancel.load()) return false;
        throw ExtractError(error);
    }
    CdDrive& drive = image->drive();
    copy.device = device;
    copy.sectors = image->sectorCount();
    copy.label = CdDrive_VolumeLabel(drive);

    // Room for the image first: a disk that fills up halfway through a slow
    // read wastes the player's time.
    copy.folder = existingFolder(settings.outputDir);
    const uint64_t bytes = uint64_t(copy.sectors) * kRaw;
    struct statvfs fs
    {
    };
    if (statvfs(copy.folder.c_str(), &fs) == 0 && uint64_t(fs.f_bavail) * fs.f_frsize < bytes)
        throw ExtractError(
            Text_Format(R_("Not enough space in %s for the disc's image: %s MB needed, %s MB free"),
                        pathText(copy.folder).c_str(), std::to_string((bytes + 999999) / 1000000).c_str(),
                        std::to_string(uint64_t(fs.f_bavail) * fs.f_frsize / 1000000).c_str()));
    copy.fd = namelessFile(copy.folder);
    if (copy.fd < 0) throw writeError(copy.folder, errno);

    if (settings.driveSpeed && CdDrive_SetSpeed(drive, settings.driveSpeed))
        image->stats.speedKb.store(settings.driveSpeed * 177);

    std::vector<uint8_t> run(size_t(DriveImage::kRunSectors) * kRaw);
    std::vector<bool> bad;
    SpeedMeter meter;
    const uint32_t first = image->firstSector();
    for (uint32_t done = 0; done < copy.sectors;)
    {
        if (settings.cancel.load()) return false;
        const uint32_t count = std::min(DriveImage::kRunSectors, copy.sectors - done);
        MmcOutcome outcome =
            CdDrive_ReadCareful(drive, first + done, count, run.data(), bad, first + copy.sectors,
                                image->retries, image->stats, settings.cancel);
        settings.retrying.exchange(int32_t(image->stats.retrying.load()));
        if (settings.cancel.load()) return false;
        if (outcome != MmcOutcome::Good) throw ExtractError(DriveImage_OutcomeText(outcome, device));
        for (uint32_t i = 0; i < count; ++i)
            if (bad[i]) copy.unreadable.push_back(done + i);
        if (!writeAll(copy.fd, run.data(), size_t(count) * kRaw, uint64_t(done) * kRaw))
            throw writeError(copy.folder, errno);
        if (done == 0) copy.mode1 = run[15] == 1;
        done += count;
        settings.progress.exchange(float(done) / float(copy.sectors));
        settings.driveTimes.exchange(meter.times(done));
    }
    return true;
}

SilencedSectors silenceXaSectors(Disc& disc, const std::vector<IsoFile>& xaFiles, DriveCopy& copy)
{
    SilencedSectors silenced;
    if (copy.unreadable.empty() || disc.sectorSize != kRaw) return silenced;
    std::vector<uint32_t> still;
    std::vector<uint8_t> sector(kRaw), model(kRaw);
    for (const IsoFile& file : xaFiles)
    {
        if (!file.data.empty() || !file.extents.empty()) continue;
        const uint32_t length = uint32_t(sectorsOf(file.size));
        auto from = std::lower_bound(copy.unreadable.begin(), copy.unreadable.end(), file.lba);
        std::vector<uint32_t> mended; // places in the file
        for (auto it = from; it != copy.unreadable.end() && *it - file.lba < length; ++it)
        {
            const uint32_t place = *it - file.lba;
            // The stream a sector belongs to repeats with the file's
            // interleave: the smallest step at which the readable sectors
            // around it agree, taken from the nearest one a step away.
            // The streams of the sectors around it, read once: -1 where a
            // sector is unreadable, outside the file, or no audio.
            constexpr int64_t kReach = 80;
            int32_t keys[2 * kReach + 1];
            for (int64_t d = -kReach; d <= kReach; ++d)
            {
                const int64_t at = int64_t(place) + d;
                int32_t& key = keys[d + kReach];
                key = -1;
                if (at < 0 || at >= int64_t(length) || d == 0) continue;
                const uint32_t index = file.lba + uint32_t(at);
                if (std::binary_search(copy.unreadable.begin(), copy.unreadable.end(), index) &&
                    std::find(mended.begin(), mended.end(), uint32_t(at)) == mended.end())
                    continue;
                if (readAll(copy.fd, sector.data(), kRaw, uint64_t(index) * kRaw) &&
                    xaIsAudioSector(sector.data()))
                    key = streamKey(sector.data());
            }
            auto keyAt = [&](int64_t d) { return d < -kReach || d > kReach ? -1 : keys[d + kReach]; };
            int64_t from = 0; // where the model sector lies, from the unreadable one
            for (int64_t step = 1; step <= 32 && !from; ++step)
            {
                int agree = 0, disagree = 0;
                for (int64_t d = -48; d <= 48 && !disagree; ++d)
                {
                    const int32_t a = keyAt(d), b = keyAt(d - step);
                    if (a < 0 || b < 0) continue;
                    a == b ? ++agree : ++disagree;
                }
                if (!agree || disagree) continue;
                if (keyAt(-step) >= 0)
                    from = -step;
                else if (keyAt(step) >= 0)
                    from = step;
            }
            const bool found =
                from != 0 && readAll(copy.fd, model.data(), kRaw, uint64_t(int64_t(*it) + from) * kRaw);
            if (!found)
            {
                still.push_back(*it);
                continue;
            }
            silentSector(sector.data(), model.data(), *it);
            if (!writeAll(copy.fd, sector.data(), kRaw, uint64_t(*it) * kRaw))
                throw writeError(copy.folder, errno);
            mended.push_back(place);
        }
        if (mended.empty()) continue;
        // Each mended sector's place in its own stream's count of sectors,
        // which is how the track cutting counts them.
        std::map<int32_t, uint32_t> counts;
        size_t next = 0;
        for (uint32_t place = 0; place < length && next < mended.size(); ++place)
        {
            if (!readAll(copy.fd, sector.data(), kRaw, uint64_t(file.lba + place) * kRaw) ||
                !xaIsAudioSector(sector.data()))
                continue;
            const int32_t key = streamKey(sector.data());
            if (place == mended[next])
            {
                silenced[{file.path, key}].push_back(counts[key]);
                ++next;
            }
            counts[key] += 1;
        }
    }
    // What was not mended stays unreadable, with what lies outside XA files.
    std::vector<uint32_t> left;
    for (uint32_t index : copy.unreadable)
    {
        bool inXa = false, mended = true;
        for (const IsoFile& file : xaFiles)
            if (file.data.empty() && file.extents.empty() && index >= file.lba &&
                index - file.lba < sectorsOf(file.size))
                inXa = true;
        if (inXa) mended = !std::binary_search(still.begin(), still.end(), index);
        if (!inXa || !mended) left.push_back(index);
    }
    copy.unreadable = std::move(left);
    disc.unreadable = copy.unreadable;
    return silenced;
}

void keepDriveImage(ExtractionSettings& settings, DriveCopy& copy)
{
    std::string name;
    for (char c : copy.label)
        name.push_back(
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ? c : '_');
    if (name.empty() || name.find_first_not_of('_') == std::string::npos) name = "disc";
    const std::filesystem::path bin = outputPathFor(settings.outputDir, name + ".bin");
    const std::filesystem::path cue = outputPathFor(settings.outputDir, name + ".cue");
    std::error_code ec;
    std::filesystem::create_directories(settings.outputDir, ec);

    // The sums, and the BIN written under a temporary name beside its place
    // in the same go: the scratch image is read once.
    InstallFile out;
    FILE* stream = out.open(bin);
    sha1_ctx sha;
    sha1_init(&sha);
    uLong crc = crc32(0L, Z_NULL, 0);
    std::vector<uint8_t> buffer(size_t(1) << 20);
    const uint64_t total = uint64_t(copy.sectors) * kRaw;
    for (uint64_t at = 0; at < total;)
    {
        const size_t take = size_t(std::min<uint64_t>(buffer.size(), total - at));
        if (!readAll(copy.fd, buffer.data(), take, at)) throw writeError(bin, errno ? errno : EIO);
        sha1_update(&sha, take, buffer.data());
        crc = crc32(crc, buffer.data(), uInt(take));
        if (std::fwrite(buffer.data(), 1, take, stream) != take) out.fail(errno);
        at += take;
        if (settings.cancel.load()) return; // the temporary file goes with `out`
    }
    out.commit();
    const std::string sheet = "FILE \"" + name + ".bin\" BINARY\n  TRACK 01 " +
                              (copy.mode1 ? "MODE1/2352" : "MODE2/2352") + "\n    INDEX 01 00:00:00\n";
    writeWholeFile(cue, reinterpret_cast<const uint8_t*>(sheet.data()), sheet.size());

    uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_digest(&sha, sizeof digest, digest);
    char hex[2 * SHA1_DIGEST_SIZE + 1];
    for (size_t i = 0; i < sizeof digest; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    char crcText[9];
    std::snprintf(crcText, sizeof crcText, "%08lx", static_cast<unsigned long>(crc));
    copy.crc32 = crcText;
    copy.sha1 = hex;
    std::lock_guard<std::mutex> lock(settings.mutex);
    settings.keptImage = pathText(cue);
    settings.keptCrc32 = copy.crc32;
    settings.keptSha1 = copy.sha1;
}
