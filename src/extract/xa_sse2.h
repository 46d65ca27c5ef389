// The side-by-side decoder's SSE2 kernels (xa_sse2.cpp).
#pragma once

#include "extract/xa_batch.h"

#if defined(__SSE2__)

namespace XaWide
{
// xa_sse2.cpp: the units of one group on lanes 0-3 (kHalves 1) or 0-7
// (kHalves 2), and the samples of one group turned back into streams.
template <int kHalves> void groupUnitsSse2(Lanes& lanes);
void storeSamples(const Lanes& lanes, int16_t* const* outs, const bool* stereo, const bool* wanted, int g);
} // namespace XaWide

#endif
