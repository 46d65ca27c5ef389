// CD-ROM XA audio: decoding of the XA ADPCM sound groups of raw 2352-byte
// sectors, and the cutting of each channel's stream into WAV tracks. The
// sector-level parts work on byte buffers; reading the sectors from a disc is
// the driver's business (extract_driver.cpp).
#pragma once

#include "extract/extract_job.h"
#include "extract/output_files.h"
#include "extract/scratch.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

constexpr size_t XA_RAW_SECTOR = 2352;
constexpr size_t XA_MAX_SAMPLES = 18 * 8 * 28; // 4-bit sector; an 8-bit one gives half

// Submode bits of the subheader.
constexpr uint8_t XA_SUBMODE_EOF = 0x80;
constexpr uint8_t XA_SUBMODE_FORM2 = 0x20;
constexpr uint8_t XA_SUBMODE_AUDIO = 0x04;

struct XaOutputFolder
{
    const char* xaFile;
    const char* folder;
};
extern const XaOutputFolder XA_OUTPUT_FOLDERS[2];

struct ChannelFolder
{
    const char* xaFile;
    int32_t channel;
    const char* folder;
};
extern const ChannelFolder CHANNEL_FOLDERS[7];

// A track named by where it lies in a channel, counted in that channel's audio
// sectors; `end` is exclusive, 0xFFFFFFFF for the rest of the stream.
struct KnownTrack
{
    const char* xaFile;
    int32_t channel; // -1: every channel
    uint32_t first;
    uint32_t end;
    const char* name;
};
constexpr size_t KNOWN_TRACK_COUNT = 116;
extern const KnownTrack KNOWN_TRACKS[KNOWN_TRACK_COUNT];

// Prediction history of one stream; the right side is used only in stereo.
struct XaHistory
{
    int32_t prev1L = 0, prev2L = 0;
    int32_t prev1R = 0, prev2R = 0;
};

struct XaFormat
{
    bool stereo = false;
    bool eightBit = false;
    uint32_t sampleRate = 37800;
};

// The format that a subheader coding byte announces.
XaFormat xaCodingFormat(uint8_t coding);

// True for a Form 2 audio sector (submode bits 0x20 and 0x04).
inline bool xaIsAudioSector(const uint8_t* sector)
{
    return (sector[18] & (XA_SUBMODE_FORM2 | XA_SUBMODE_AUDIO)) == (XA_SUBMODE_FORM2 | XA_SUBMODE_AUDIO);
}

// Decodes the 18 sound groups of one raw sector (bytes 24 to 2327 are read)
// into `out`, which must hold XA_MAX_SAMPLES values; stereo samples come out
// interleaved left, right. Returns the number of samples: 4032 or 2016.
size_t decodeXaSector(const uint8_t* sector, XaHistory& history, int16_t* out);
// The same, and whether any decoded sample is exactly zero: a sector without
// one holds no silent frame, which spares the track cutting its scan.
size_t decodeXaSector(const uint8_t* sector, XaHistory& history, int16_t* out, bool& anyZero);

// Where a sector's sound begins and ends, in frames: its first loud frame
// and one past its last (both 0 when no frame is loud).
struct XaSectorEnds
{
    uint32_t lead = 0;
    uint32_t loudEnd = 0;
};

// One sector of a batch decoded side by side with others.
struct XaSectorJob
{
    const uint8_t* sector = nullptr;
    XaHistory* history = nullptr; // the sector's stream
    int16_t* out = nullptr;       // XA_MAX_SAMPLES values
    // The samples are wanted only when one of them is zero: a counting pass
    // cuts a sector without one without looking at it.
    bool onlyIfZero = false;
    // Only zeros in the first or the last frame count: a sector whose first
    // and last frames both hold sound is reported without zeros. A pass
    // whose gap is longer than a sector asks for this, as a silence inside
    // such a sector can end no track (it is shorter than the gap) and is
    // written with the track like sound: the writing then need not look for
    // it frame by frame.
    bool zeroEndsOnly = false;
    // The stream starts afresh after this sector (it ends a file): its
    // history is cleared once the sector is decoded.
    bool restartAfter = false;
    // The samples of a silent sector are not wanted (the track cutting
    // needs none to cut it): see `silent`.
    bool skipSilent = false;
    size_t count = 0;     // result: samples decoded
    bool anyZero = false; // result: whether one of them is zero
    // Result: the sector is silence whatever came before it (every unit has
    // filter 0 and zero data), so all its samples are zero; its history
    // ends at zero. Such a sector is not decoded at all, and with
    // skipSilent its samples are not even written out.
    bool silent = false;
    // When set, receives the history the sector was decoded from: decoding
    // the sector alone from it gives the same samples.
    XaHistory* start = nullptr;
    // Result, with onlyIfZero and zeroEndsOnly both, when anyZero: where the
    // sound begins and ends may be found in place of the samples, which are
    // then not stored (`endsFound`). With only the ends able to hold a gap,
    // that is all a counting pass needs, and far less than the samples.
    bool endsFound = false;
    XaSectorEnds ends;
};

// True for a sector that decodes to zeros whatever the history: every unit
// of every sound group predicts nothing (filter 0) and holds zero data.
bool xaSilentSector(const uint8_t* sector);

// Samples that decodeXaSectors has decoded but not yet put into the jobs'
// buffers: turning them from the decoder's lanes back into one stream per
// sector is a good part of the work, and store() lets another thread do it.
class XaLaneSamples
{
public:
    XaLaneSamples();
    ~XaLaneSamples();
    XaLaneSamples(const XaLaneSamples&) = delete;
    XaLaneSamples& operator=(const XaLaneSamples&) = delete;
    // Writes every pending sample into its job's buffer; then none is pending.
    void store();
    bool empty() const { return m_used == 0; }

    struct Batch;
    Batch& next(); // room for one more batch of lanes (decodeXaSectors)

private:
    std::vector<ScratchBuffer> m_batches; // each holds one; kept for reuse
    size_t m_used = 0;
};

// Decodes `count` sectors, each exactly as decodeXaSector would in list
// order, several streams at once. Sectors of one stream may follow each
// other in the list; they are then decoded one after the other. The counts
// and zero flags are set on return; the samples too, unless `later` is
// given, which then holds them until its store().
void decodeXaSectors(XaSectorJob* jobs, size_t count, XaLaneSamples* later = nullptr);

// Where the stream of each audio sector of one XA file stood when the sector
// began, in file order: noted by a counting pass, so that the writing pass
// after it can decode every sector on its own, side by side with any others,
// instead of each channel's sectors one after the other. A history is four
// 16-bit samples.
struct XaStart
{
    int16_t prev1L = 0, prev2L = 0, prev1R = 0, prev2R = 0;
};
using XaStarts = std::vector<XaStart>;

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
    // Tracks are cut on a thread of their own: a kept track's count, the
    // record's counters and the log are updated under this lock.
    std::mutex lock;
};

// One RIFF/WAVE file of 16-bit PCM being written.
class WavWriter
{
public:
    WavWriter() = default;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;
    ~WavWriter() = default; // a track neither kept nor discarded is removed (failure paths)

    // Opens a track; unless dry, creates `full` and writes a header that
    // counts 0 data bytes. Raises "Cannot write <full>".
    void start(const std::filesystem::path& full, uint32_t rate, uint16_t channelCount, bool dryRun);
    void writeSamples(const int16_t* samples, size_t count);
    // With `holding`, samples that follow on in memory from the last ones
    // are gathered and written in one call, straight from the caller's
    // memory (the stream is then unbuffered), when something else is
    // written, at close, or at release(); the caller keeps them in place
    // until then. Set before start().
    void release();
    bool holding = false;
    // Whether the samples held so far end exactly `count` samples before
    // `samples`. The holder keeps a held run and what follows it in one
    // buffer (a decoder releases after every run), so the samples between
    // are then its own.
    bool endsBefore(const int16_t* samples, size_t count) const;
    void writeSilence(uint64_t count);
    // Writes the 44-byte header at the current position.
    void writeHeader();
    // Rewrites the header with the final size and closes the file, still
    // under its temporary name. Raises "Write error (disk full?)".
    void close();
    // After close(): the track takes its name, or is dropped.
    void keep() { m_file.commit(); }
    void discard() { m_file.discard(); }

    uint32_t sampleRate = 37800;
    uint16_t channels = 2;
    uint32_t dataBytes = 0;
    bool dry = false;
    bool open = false;

private:
    void checkStream();
    static constexpr size_t kBufferSize = 1 << 16;
    InstallFile m_file;
    FILE* m_stream = nullptr;        // m_file's, while open
    const int16_t* m_held = nullptr; // see `holding`
    size_t m_heldCount = 0;
    std::unique_ptr<char[]> m_buffer; // the stream's stdio buffer; kept for the writer's life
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

// The output folder of an XA file by its name (last path component).
std::string xaOutputFolder(const std::string& xaName);

class TaskThread;

// One XA file fed sector by sector: keeps the channels, their histories and
// splitters. `path` is the file's disc path.
//
// feedSectors works as a two-stage pipeline: the calling thread decodes a
// run of sectors, the file's channels side by side (decodeXaSectors), while
// a thread of the decoder's own cuts and writes the run before it (a
// counting pass, which writes nothing, cuts on the calling thread). The
// cutting sees every sector in file order, so every decision, every byte
// written and every report is the same as sector by sector on one thread.
class XaFileDecoder
{
public:
    // With `starts`, a counting pass notes there where each audio sector's
    // stream stood, and a writing pass decodes each sector from its note.
    XaFileDecoder(Pass& pass, const std::string& path, uint32_t gapMs, XaStarts* starts = nullptr);
    ~XaFileDecoder();
    // One raw 2352-byte sector of the file, decoded and cut before this
    // returns; non-audio sectors are passed over.
    void feedSector(const uint8_t* sector);
    // `count` consecutive raw sectors. They are decoded before this returns
    // (the buffer may be reused at once); their cutting runs on until the
    // next call. An error raised while cutting comes out of the next call
    // or of finish; cancel drops it.
    void feedSectors(const uint8_t* sectors, size_t count);
    // End of the file: ends every open track.
    void finish();
    // Cancel: drops every open track (deleting its file when writing).
    void cancel();

private:
    struct Channel
    {
        std::unique_ptr<TrackSplitter> splitter;
        XaHistory history;
        size_t place = 0; // in the run being decoded: where its next sector's samples go
        uint64_t run = 0; // the last run it has sectors in
    };
    // A decoded sector waiting to be cut.
    struct Decoded
    {
        Channel* channel = nullptr;
        uint32_t sampleRate = 37800;
        uint16_t channels = 1;
        bool endOfFile = false;
    };
    // A run of decoded sectors: the jobs hold the samples' places and counts.
    struct Run
    {
        ScratchBuffer samples;            // int16_t
        std::vector<XaHistory> histories; // one per sector when decoding from starts
        std::vector<XaSectorJob> jobs;
        std::vector<Decoded> sectors;
        XaLaneSamples pending; // stored by the cutting thread
    };
    Channel& channelOf(const uint8_t* sector);
    void decode(const uint8_t* sectors, size_t count, Run& run);
    void cut(Run& run);
    // Waits until the run being cut is done; raises what the cutting raised.
    void wait();

    Pass& m_pass;
    std::string m_xaName;
    std::filesystem::path m_folder;
    uint32_t m_gapMs;
    std::map<int32_t, Channel> m_channels;
    XaStarts* m_starts = nullptr;
    uint64_t m_runNumber = 0;
    std::vector<Channel*> m_runChannels;    // decode(): the run's channels, in the order they first appear
    std::vector<Channel*> m_sectorChannels; // decode(): the channel of each audio sector of the run
    size_t m_replayed = 0;                  // the starts a writing pass has used
    Run m_runs[2];                          // one being cut while the other is decoded
    int m_nextRun = 0;
    std::unique_ptr<TaskThread> m_worker; // started with the first run; last, so it stops first
};
