// The lanes of the side-by-side XA decoder: batches of eight lanes, each
// sector with its own history, decoded by the kernels of the best
// instruction set this processor has (the one place that chooses between
// them). Internal to the decoder: nothing outside its files includes it.
#pragma once

#include "extract/xa_batch.h"

#if defined(__SSE2__)

namespace XaWide
{

// Eight 4-bit sectors (scratch lanes filled with silent ones), each with its
// own history; the first `used` are stored back. `stereo` tells which lanes
// alternate between a left and a right history unit by unit; a lane marked
// `onlyIfZero` gets its samples only when one of them is zero.
//
// With `defer`, nothing is stored: `wanted` tells, on return, which lanes
// want their samples from lanes.rows (storeLanes does it later).
struct LaneSet
{
    Lanes* lanes = nullptr;
    const uint8_t* sectors[kLanes];
    XaHistory* histories[kLanes];
    int16_t* outs[kLanes];
    bool stereo[kLanes];
    bool onlyIfZero[kLanes];
    bool zeroEndsOnly[kLanes];
    int used = 0;
    bool defer = false;
    bool anyZero[kLanes];
    bool endsFound[kLanes]; // see XaSectorJob::ends
    XaSectorEnds ends[kLanes];
    bool wanted[kLanes];
    bool always[kLanes]; // lanes stored group by group (not deferred)
    bool anyAlways = false;
};

// The most batches decoded together, and how many lanes a round of the
// scheduling (xa_wide.cpp) may fill: four batches where AVX-512 decodes them two
// vectors at a time, else one.
constexpr int kMaxBatches = 4;

// The choice between the kernels.
// Every group of the lanes marked `wanted`.
void storeLanes(const Lanes& lanes, int16_t* const* outs, const bool* stereo, const bool* wanted);
// How many lanes a round of the scheduling (xa_wide.cpp) may fill.
int roundLanes();
// `count` batches (at most kMaxBatches; with AVX-512 and more than one, an
// even number), each exactly as decodeSet would.
void decodeSets(LaneSet* sets, int count);

} // namespace XaWide

#endif

// A batch of eight lanes whose samples are still in rows.
struct XaLaneSamples::Batch
{
#if defined(__SSE2__)
    XaWide::Lanes lanes;
    int16_t* outs[XaWide::kLanes] = {};
    bool stereo[XaWide::kLanes] = {};
    bool wanted[XaWide::kLanes] = {};
#endif
};
