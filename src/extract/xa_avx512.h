// The side-by-side decoder's AVX-512 kernels (xa_avx512.cpp).
#pragma once

#include "extract/xa_batch.h"

#ifdef QUILLMERE_XA_AVX2

namespace XaWide
{
// xa_avx512.cpp: two or four batches at once, and the turning back with
// word permutes.
template <bool kTwo>
__attribute__((target("avx512f,avx512bw"))) void groupUnitsAvx512(Lanes& a, Lanes& b, Lanes& c, Lanes& d);
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void
storeSamplesAvx512(const Lanes& lanes, int16_t* const* outs, const bool* stereo, const bool* wanted, int g);
} // namespace XaWide

#endif
