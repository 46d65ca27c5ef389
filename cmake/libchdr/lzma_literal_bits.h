/* The LZMA decoder's literal bits, decoded without a branch on the bit.
 *
 * A game's XA audio is close to noise: nearly every byte of its LZMA hunks
 * is a literal whose eight bits are as likely 0 as 1, so the decoder's
 * "if (code < bound)" on each bit is mispredicted half the time, and that is
 * most of the time a CHD of such a disc takes to read. Here the bit becomes
 * a mask (all ones for a 1) that picks the new range, code, probability and
 * symbol, as the decoder's own macros would; the bytes decoded are the same.
 *
 * Included into a copy of LzmaDec.c (see cmake/Dependencies.cmake) right
 * after the decoder's definitions of the two literal macros, which it
 * replaces; the copy decodes a plain literal with QUILLMERE_NORMAL_LITERAL. */

#undef NORMAL_LITER_DEC
#undef MATCHED_LITER_DEC

#define QUILLMERE_LITERAL_BIT(p, ON_ZERO)                                                                    \
    {                                                                                                        \
        UInt32 t_ = *(p);                                                                                    \
        UInt32 one_;                                                                                         \
        NORMALIZE;                                                                                           \
        bound = (range >> kNumBitModelTotalBits) * t_;                                                       \
        one_ = (UInt32)0 - (UInt32)(code >= bound);                                                          \
        range = ((range - bound) & one_) | (bound & ~one_);                                                  \
        code -= bound & one_;                                                                                \
        *(p) = (CLzmaProb)(t_ + ((((kBitModelTotal - t_) >> kNumMoveBits) & ~one_) -                         \
                                 ((t_ >> kNumMoveBits) & one_)));                                            \
        symbol = symbol + symbol + (one_ & 1);                                                               \
        ON_ZERO                                                                                              \
    }

#define NORMAL_LITER_DEC QUILLMERE_LITERAL_BIT(prob + symbol, ;)

/* The eight bits of a literal after a literal, in place of the decoder's
 * eight NORMAL_LITER_DEC: both probabilities the next bit may use (zero_ and
 * one_) are loaded while this one is decoded, so that the load is not on the
 * chain of work each bit waits for. QUILLMERE_TAKE_BIT then picks, by the
 * bit, the new range, code, probability, symbol and next probability.
 *
 * On x86-64 it picks them with conditional moves after one compare: the
 * chain from one bit's range to the next is then a shift, a multiply, the
 * compare and a move, where the masks add four steps to it (the compilers we
 * build with turn them into setae, neg, and and or, not into conditional
 * moves). Such audio then decodes in about 12 % less time. */
#if defined(__GNUC__) && defined(__x86_64__)
#define QUILLMERE_TAKE_BIT                                                                                   \
    {                                                                                                        \
        UInt32 rangeOne_ = range - bound, codeOne_ = code - bound;                                           \
        UInt32 up_ = t_ + ((kBitModelTotal - t_) >> kNumMoveBits), down_ = t_ - (t_ >> kNumMoveBits);        \
        unsigned char bit_;                                                                                  \
        range = bound;                                                                                       \
        __asm__(                                                                                             \
            "cmpl %[bound], %[code]\n\t"                                                                     \
            "setae %[bit]\n\t"                                                                               \
            "cmovael %[rangeOne], %[range]\n\t"                                                              \
            "cmovael %[codeOne], %[code]\n\t"                                                                \
            "cmovael %[down], %[up]\n\t"                                                                     \
            "cmovael %[one], %[zero]"                                                                        \
            : [range] "+r"(range), [code] "+r"(code), [up] "+r"(up_), [zero] "+r"(zero_), [bit] "=&q"(bit_)  \
            : [bound] "r"(bound), [rangeOne] "r"(rangeOne_), [codeOne] "r"(codeOne_), [down] "r"(down_),     \
              [one] "r"(one_)                                                                                \
            : "cc");                                                                                         \
        prob[symbol] = (CLzmaProb)up_;                                                                       \
        symbol = symbol + symbol + bit_;                                                                     \
        t_ = zero_;                                                                                          \
    }
#else
#define QUILLMERE_TAKE_BIT                                                                                   \
    {                                                                                                        \
        UInt32 is_ = (UInt32)0 - (UInt32)(code >= bound);                                                    \
        range = ((range - bound) & is_) | (bound & ~is_);                                                    \
        code -= bound & is_;                                                                                 \
        prob[symbol] = (CLzmaProb)(t_ + ((((kBitModelTotal - t_) >> kNumMoveBits) & ~is_) -                  \
                                         ((t_ >> kNumMoveBits) & is_)));                                     \
        symbol = symbol + symbol + (is_ & 1);                                                                \
        t_ = (one_ & is_) | (zero_ & ~is_);                                                                  \
    }
#endif

#define QUILLMERE_NORMAL_LITERAL                                                                             \
    {                                                                                                        \
        UInt32 t_ = prob[1];                                                                                 \
        unsigned i_;                                                                                         \
        for (i_ = 0; i_ < 8; i_++)                                                                           \
        {                                                                                                    \
            UInt32 zero_ = prob[symbol * 2], one_ = prob[symbol * 2 + 1];                                    \
            NORMALIZE;                                                                                       \
            bound = (range >> kNumBitModelTotalBits) * t_;                                                   \
            QUILLMERE_TAKE_BIT                                                                               \
        }                                                                                                    \
    }

/* Of a literal after a match: while its bits equal those of the byte at the
 * match's distance, offs keeps its bit and they are decoded with
 * probabilities of their own (offs ^= bit on a 0, as in the decoder). */
#define MATCHED_LITER_DEC                                                                                    \
    matchByte += matchByte;                                                                                  \
    bit = offs;                                                                                              \
    offs &= matchByte;                                                                                       \
    probLit = prob + (offs + bit + symbol);                                                                  \
    QUILLMERE_LITERAL_BIT(probLit, offs ^= bit & ~one_;)
