// One XA file of the disc fed to the decoder and the track splitters run by
// run: its channels, their histories, and the two-stage pipeline that
// decodes one run while the run before it is cut and written. It is handed
// raw sectors and never reads the disc itself (the install driver does).
#pragma once

#include "extract/scratch.h"
#include "extract/track_split.h"
#include "extract/xa_decode.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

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
    std::string m_path;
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
