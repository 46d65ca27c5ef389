// The codes a CD-ROM sector carries beside its user data (ECMA-130): the
// 32-bit error detection code (EDC) and the P and Q parity of the error
// correction (ECC). Shared by the sector checker and the sample-disc writer.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kCdEccBytes = 276; // 172 bytes of P parity, then 104 of Q parity

// CRC of the EDC field (polynomial x^32 + x^31 + x^16 + x^15 + x^4 + x^3 + x + 1,
// reflected, starting at 0, no final inversion).
uint32_t cdEdc(const uint8_t* data, size_t size);

// P and Q parity of a whole 2352-byte sector, over bytes 12 to 2247, into
// `parity` (kCdEccBytes, the bytes a sector stores at 2076). Mode 2 takes the
// four address bytes as zero (`zeroAddress`); Mode 1 includes them.
void cdEcc(const uint8_t* sector, bool zeroAddress, uint8_t* parity);

// Computes P and Q parity of a Mode 2 Form 1 sector in place (bytes 2076 to
// 2351).
void cdEccForm1(uint8_t* sector);
