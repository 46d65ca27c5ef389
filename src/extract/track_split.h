// The cutting of one channel's decoded stream into WAV tracks: known tracks
// by where they lie, the others at every silence at least as long as the
// gap; tracks shorter than a quarter of a second are dropped. It is handed
// decoded samples and never decodes; it reports its tracks through the
// pass's record.
#pragma once

#include "extract/extract_record.h"
#include "extract/wav_writer.h"
#include "extract/xa_decode.h"
#include "extract/xa_tracks.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Audio sectors that a drive could not read and that were made silent: by
// XA file (disc path) and stream (file number * 256 + channel), the
// sectors' places in that stream's own count, rising.
using SilencedSectors = std::map<std::pair<std::string, int32_t>, std::vector<uint32_t>>;

// The running state of one pass over the XA files.
struct Pass
{
    Pass(ExtractionSettings& record, std::filesystem::path output, bool countOnly, int32_t tracksSoFar = 0)
        : settings(record), outputDir(std::move(output)), dry(countOnly), tracks(tracksSoFar)
    {
    }

    ExtractionSettings& settings;
    std::filesystem::path outputDir;
    bool dry = false; // counting pass: decide everything, write nothing
    int32_t tracks = 0;
    // Per XA file of the pass (in the order of the pass's jobs): the starts
    // that a counting pass notes and a writing pass decodes from. Empty:
    // neither.
    std::vector<XaStarts> starts;
    // Where the tracks that a writing pass keeps were made partly silent.
    const SilencedSectors* silenced = nullptr;
    // Tracks are cut on a thread of their own: a kept track's count, the
    // record's counters and the log are updated under this lock.
    std::mutex lock;
};

// Cuts one channel's decoded stream into tracks.
class TrackSplitter
{
public:
    TrackSplitter(Pass& pass, std::filesystem::path folder, std::string xaName, int32_t channel,
                  std::string prefix, uint32_t gapMs);

    // A sector's format; ends the open track when it differs from the last.
    void setFormat(uint32_t rate, uint16_t channelCount);
    // One audio sector's samples (interleaved when stereo).
    // `silent`: every sample is zero, and `samples` is not read.
    // `endsOnly`: only silence at the sector's ends can matter (the gap is
    // longer than a sector, see XaSectorJob::zeroEndsOnly), so what lies
    // between its first and last loud frames is written as one.
    // `ends` (a counting pass, with endsOnly): where the sound begins and
    // ends, in place of the samples, which are not read.
    void addSector(const int16_t* samples, size_t count, bool anyZero = true, bool silent = false,
                   bool endsOnly = false, const XaSectorEnds* ends = nullptr);
    void endTrack();
    // Cancel: drops the open track (and, when writing, its file).
    void abandonTrack();
    // The samples given to addSector stay in place until releaseWrites(),
    // so that a track's sectors lying end to end are written in one call.
    void holdWrites() { m_writer.holding = true; }
    void releaseWrites() { m_writer.release(); }

    uint32_t sampleRate = 37800;
    uint16_t channels = 2;
    uint32_t sectorIndex = 0;
    uint32_t endSector = 0;
    uint32_t startSector = 0;
    uint32_t counter = 0;
    const KnownTrack* knownTrack = nullptr;
    // This stream's silenced sectors (see Pass::silenced), when it has any.
    const std::vector<uint32_t>* silenced = nullptr;

private:
    void openTrack(uint32_t sector);
    void writeFrames(const int16_t* samples, size_t frames);
    const KnownTrack* findKnownTrack(uint32_t sector) const;

    Pass& m_pass;
    std::filesystem::path m_folder;
    std::string m_xaName;
    int32_t m_channel;
    std::string m_prefix;
    uint32_t m_gapMs;
    // Silence is exact zeros, so the frames held back while a track is open
    // are kept as a count, not as samples: a long silence costs no memory.
    uint64_t m_pendingFrames = 0;
    std::filesystem::path m_trackPath;
    WavWriter m_writer;
    std::vector<const KnownTrack*> m_rows; // the rows that can name this channel
};
