// Decoding of CD-ROM XA ADPCM audio: what a raw 2352-byte audio sector holds
// and how its 18 sound groups become 16-bit samples, one sector at a time
// (xa_scalar.cpp) or many side by side (xa_wide.cpp and the lane files it
// drives). It works on byte buffers only: it never reads a disc, never cuts
// tracks and never writes a file.
#pragma once

#include "extract/scratch.h"

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t XA_RAW_SECTOR = 2352;
constexpr size_t XA_MAX_SAMPLES = 18 * 8 * 28; // 4-bit sector; an 8-bit one gives half

// Submode bits of the subheader.
constexpr uint8_t XA_SUBMODE_EOF = 0x80;
constexpr uint8_t XA_SUBMODE_FORM2 = 0x20;
constexpr uint8_t XA_SUBMODE_AUDIO = 0x04;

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
