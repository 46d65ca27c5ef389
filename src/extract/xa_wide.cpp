// The side-by-side XA decoder's schedule: which sector of a run goes into
// which lane of which batch. A stream's sectors depend on one another, so it
// finds where a stream starts afresh (a silent sector, an end of file) and
// decodes those chains side by side; where lanes would stay empty it cuts a
// chain into pieces from a guessed start and checks the guesses afterwards.
// Every sector comes out exactly as the one-stream decoder gives it. The
// arithmetic is the lane files' (xa_lanes.h); nothing here reads a disc or
// writes a file.
#include "extract/xa_lanes.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
using namespace XaWide;
#endif

namespace
{

// A silent sector's result without decoding it: zeros (only when wanted),
// and `history` at zero on the sides the sector has.
void takeSilent(XaSectorJob& job, XaHistory& history)
{
    XaFormat format = xaCodingFormat(job.sector[19]);
    job.count = format.eightBit ? XA_MAX_SAMPLES / 2 : XA_MAX_SAMPLES;
    job.anyZero = true;
    job.silent = true;
    if (!job.skipSilent) std::memset(job.out, 0, job.count * sizeof(int16_t));
    history.prev1L = history.prev2L = 0;
    if (format.stereo) history.prev1R = history.prev2R = 0;
}

} // namespace

void decodeXaSectors(XaSectorJob* jobs, size_t count, XaLaneSamples* later)
{
    std::vector<char> silent(count);
    for (size_t k = 0; k < count; ++k)
    {
        silent[k] = xaSilentSector(jobs[k].sector);
        jobs[k].endsFound = false;
    }
#if defined(__SSE2__)
    // A silent sector or the end of a file leaves its stream's history at
    // zero, so the sectors after it depend on nothing before: they form a
    // chain of their own, decoded side by side with the rest of the stream
    // as if they were another stream. That keeps the batches of lanes full
    // while channels fall silent, which is where the time would go. A break
    // needs every side the stream goes on to use at zero: both after an end
    // of file or a silent stereo sector, the left one where the stream has
    // only mono sectors here.
    struct Chain
    {
        XaHistory* history = nullptr; // the stream's own for its first chain, else `fresh`
        XaHistory fresh;
        bool ownsRight = false; // a later chain whose right side also starts at zero
        size_t next = SIZE_MAX; // its first sector not yet decoded
        size_t last = SIZE_MAX;
        size_t left = 0; // sectors not yet decoded
        size_t stream = 0;
        // A piece of a chain cut up (see below) after its first: its start
        // is a guess, and `before` is the piece before it, whose end is the
        // truth.
        const struct Chain* before = nullptr;
        size_t first = SIZE_MAX;
    };
    struct Stream
    {
        XaHistory* history = nullptr;
        bool anyStereo = false;
        size_t chain = SIZE_MAX; // its current chain
        bool breakNext = false;  // the next sector starts a chain
        bool bothSides = false;  // ... with both sides at zero
        size_t chainCount = 0;
    };
    // Streams are told by their history. A writing pass gives every sector
    // a history of its own, so a run may hold as many streams as sectors:
    // they are looked up in sorted order, not one by one.
    std::vector<XaHistory*> keys(count);
    for (size_t k = 0; k < count; ++k) keys[k] = jobs[k].history;
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::vector<Stream> streams(keys.size());
    for (size_t s = 0; s < keys.size(); ++s) streams[s].history = keys[s];
    std::vector<size_t> streamOf(count);
    for (size_t k = 0; k < count; ++k)
    {
        streamOf[k] =
            static_cast<size_t>(std::lower_bound(keys.begin(), keys.end(), jobs[k].history) - keys.begin());
        streams[streamOf[k]].anyStereo |= xaCodingFormat(jobs[k].sector[19]).stereo;
    }
    std::vector<size_t> after(count, SIZE_MAX); // the next sector of a sector's chain
    std::vector<Chain> chains;
    chains.reserve(count); // `fresh` is pointed at: no moving
    for (size_t k = 0; k < count; ++k)
    {
        Stream& stream = streams[streamOf[k]];
        if (stream.chain == SIZE_MAX || stream.breakNext)
        {
            Chain& chain = chains.emplace_back();
            if (stream.chain == SIZE_MAX)
                chain.history = stream.history;
            else
            {
                chain.fresh = *stream.history; // the right side of a mono stream stays as it is
                chain.fresh.prev1L = chain.fresh.prev2L = 0;
                if (stream.bothSides) chain.fresh.prev1R = chain.fresh.prev2R = 0;
                chain.ownsRight = stream.bothSides;
                chain.history = &chain.fresh;
            }
            chain.stream = streamOf[k];
            stream.chain = chains.size() - 1;
            stream.chainCount += 1;
            stream.breakNext = false;
        }
        Chain& chain = chains[stream.chain];
        if (chain.left++ == 0)
            chain.next = k;
        else
            after[chain.last] = k;
        chain.last = k;
        const bool stereo = xaCodingFormat(jobs[k].sector[19]).stereo;
        const bool both = jobs[k].restartAfter || (silent[k] && stereo);
        if (both || (silent[k] && !stream.anyStereo))
        {
            stream.breakNext = true;
            stream.bothSides = both;
        }
    }

    // Four-bit sectors go in rounds of one sector per chain, the longest
    // chains first, as many as roundLanes() allows; a round is decoded in
    // batches of eight lanes, a short batch filled with silent sectors into
    // scratch lanes (as is a batch that only makes the count of batches
    // even for AVX-512). Silent sectors need no lane, eight-bit ones (rare)
    // go singly.
    constexpr int kMaxRound = kMaxBatches * kLanes;
    const int laneLimit = roundLanes();

    // Where a round may hold more lanes than there are chains (AVX-512, on a
    // pass that decodes a file's channels in order), long chains are cut
    // into pieces, and every piece after the first starts from a guess:
    // silence. The guesses are checked once every chain is decoded: a
    // piece's sectors are decoded again from the true end of the piece
    // before it, all pieces side by side, until one of them ends on the
    // history the guess reached there. A wrong start fades within a sector
    // or two, as the prediction filters are stable, so the check seldom
    // costs more than a round or two; from where the two agree on, the
    // guessed samples are the true ones. A piece whose guess never meets the
    // truth is decoded again to its end, which is slower but as exact.
    if (laneLimit > kLanes)
    {
        // Pieces of about the length that fills every lane of every round.
        size_t laneSectors = 0;
        for (size_t k = 0; k < count; ++k)
            laneSectors += !silent[k] && !xaCodingFormat(jobs[k].sector[19]).eightBit;
        const size_t piece =
            std::max<size_t>(2, (laneSectors + laneLimit - 1) / static_cast<size_t>(laneLimit));
        const size_t whole = chains.size();
        for (size_t c = 0; c < whole; ++c)
        {
            const size_t pieces = (chains[c].left + piece - 1) / piece;
            size_t last = c; // the piece that gives up its tail next
            for (size_t p = 1; p < pieces; ++p)
            {
                // `chains` has room for as many chains as sectors: none moves.
                Chain& before = chains[last];
                const size_t kept = before.left / (pieces - p + 1); // at least 1: each piece keeps one
                size_t end = before.next;
                for (size_t i = 1; i < kept; ++i) end = after[end];
                Chain& next = chains.emplace_back();
                next.history = &next.fresh;
                next.ownsRight = streams[before.stream].anyStereo;
                next.next = next.first = after[end];
                next.last = before.last;
                next.left = before.left - kept;
                next.stream = before.stream;
                next.before = &before;
                after[end] = SIZE_MAX;
                before.last = end;
                before.left = kept;
                Stream& stream = streams[before.stream];
                if (stream.chain == last) stream.chain = chains.size() - 1;
                stream.chainCount += 1;
                last = chains.size() - 1;
            }
        }
    }
    // Each sector's history once decoded, before an end of file clears it,
    // and where a deferred sector's samples wait: what the check compares
    // and what it cancels.
    std::vector<XaHistory> endOf(count);
    struct Waiting
    {
        XaLaneSamples::Batch* batch = nullptr;
        int lane = 0;
    };
    std::vector<Waiting> waiting(count);
    static const uint8_t kSilent[XA_RAW_SECTOR] = {};
    XaSectorJob* taken[kMaxRound];
    XaHistory* historyOf[kMaxRound];
    XaHistory spareHistory[kMaxRound];
    alignas(16) int16_t spareOut[XA_MAX_SAMPLES]; // never written: spare lanes are never wanted
    // When storing at once: the thread's own batches, kept for its life, as
    // allocating and freeing them call after call makes the system hand
    // the pages back and forth.
    thread_local std::unique_ptr<Lanes> s_here[kMaxBatches];
    int n = 0;
    auto flush = [&]
    {
        if (n == 0) return;
        int batches = (n + kLanes - 1) / kLanes;
        if (batches > 1) batches += batches & 1;
        LaneSet sets[kMaxBatches];
        XaLaneSamples::Batch* kept[kMaxBatches] = {};
        for (int b = 0; b < batches; ++b)
        {
            LaneSet& set = sets[b];
            set.used = std::clamp(n - b * kLanes, 0, kLanes);
            set.defer = later != nullptr;
            if (later)
            {
                kept[b] = &later->next();
                set.lanes = &kept[b]->lanes;
            }
            else
            {
                if (!s_here[b]) s_here[b].reset(new Lanes); // no need to clear it
                set.lanes = s_here[b].get();
            }
            for (int i = 0; i < kLanes; ++i)
            {
                const int t = b * kLanes + i;
                if (i < set.used)
                {
                    const XaSectorJob& job = *taken[t];
                    set.sectors[i] = job.sector;
                    set.histories[i] = historyOf[t];
                    set.outs[i] = job.out;
                    set.stereo[i] = xaCodingFormat(job.sector[19]).stereo;
                    set.onlyIfZero[i] = job.onlyIfZero;
                    set.zeroEndsOnly[i] = job.zeroEndsOnly;
                }
                else
                {
                    set.sectors[i] = kSilent;
                    spareHistory[t] = XaHistory();
                    set.histories[i] = &spareHistory[t];
                    set.outs[i] = spareOut;
                    set.stereo[i] = false;
                    set.onlyIfZero[i] = true;
                    set.zeroEndsOnly[i] = false;
                }
            }
        }
        decodeSets(sets, batches);
        for (int b = 0; b < batches; ++b)
        {
            if (!kept[b]) continue;
            std::copy(sets[b].outs, sets[b].outs + kLanes, kept[b]->outs);
            std::copy(sets[b].stereo, sets[b].stereo + kLanes, kept[b]->stereo);
            std::copy(sets[b].wanted, sets[b].wanted + kLanes, kept[b]->wanted);
        }
        for (int t = 0; t < n; ++t)
        {
            XaSectorJob& job = *taken[t];
            const size_t k = static_cast<size_t>(&job - jobs);
            job.count = XA_MAX_SAMPLES;
            job.anyZero = sets[t / kLanes].anyZero[t % kLanes];
            job.endsFound = sets[t / kLanes].endsFound[t % kLanes];
            job.ends = sets[t / kLanes].ends[t % kLanes];
            endOf[k] = *historyOf[t];
            waiting[k] = Waiting{kept[t / kLanes], t % kLanes};
            if (job.restartAfter) *historyOf[t] = XaHistory();
        }
        n = 0;
    };
    std::vector<Chain*> order;
    for (Chain& chain : chains) order.push_back(&chain);
    for (;;)
    {
        // (Not std::erase_if: it wraps the lambda in std::ref, and Clang names
        // that wrapper's conversion in the debugging information by the
        // lambda's full source path, which no prefix map reaches: the
        // release would then depend on the folder it was built in.)
        order.erase(std::remove_if(order.begin(), order.end(), [](const Chain* c) { return c->left == 0; }),
                    order.end());
        if (order.empty()) break;
        std::stable_sort(order.begin(), order.end(),
                         [](const Chain* a, const Chain* b) { return a->left > b->left; });
        for (Chain* chain : order)
        {
            if (n == laneLimit) break;
            // Its sector in an earlier round is decoded: what needs no lane
            // goes at once, then one sector takes a lane.
            while (chain->left > 0)
            {
                const size_t k = chain->next;
                chain->next = after[k];
                chain->left -= 1;
                XaSectorJob& job = jobs[k];
                if (job.start) *job.start = *chain->history;
                if (silent[k])
                    takeSilent(job, *chain->history);
                else if (xaCodingFormat(job.sector[19]).eightBit)
                    job.count = decodeXaSector(job.sector, *chain->history, job.out, job.anyZero);
                else
                {
                    taken[n] = &job;
                    historyOf[n++] = chain->history;
                    break;
                }
                endOf[k] = *chain->history;
                if (job.restartAfter) *chain->history = XaHistory();
            }
        }
        flush();
    }

    // The check of the guessed pieces, a round at a time. A piece is
    // checked from the end of the piece before it as that stands when the
    // round begins. The check counts once that piece is known to be right
    // by the round's end (it was already, or its own check found its guess
    // met the truth, which leaves its end as it was); otherwise the piece is
    // checked again in a later round. Every round settles at least the first
    // unsettled piece of each chain, so the checking ends.
    struct Check
    {
        Chain* piece = nullptr;
        size_t at = SIZE_MAX;    // the sector to decode again, once the start is known
        XaHistory truth;         // ... and the history it truly starts from
        bool known = false;      // `truth` is the true start of `at`
        bool settled = false;    // every sector of the piece is right
        bool moved = false;      // settled this round with an end unlike the guess's
        size_t tried = SIZE_MAX; // the sector this round decoded again
    };
    std::vector<Check> checks;
    std::vector<size_t> checkOf(chains.size(), SIZE_MAX);
    for (Chain& chain : chains)
        if (chain.before)
        {
            checkOf[static_cast<size_t>(&chain - chains.data())] = checks.size();
            Check& check = checks.emplace_back();
            check.piece = &chain;
        }
    auto settledPiece = [&](const Chain* chain)
    {
        const size_t c = checkOf[static_cast<size_t>(chain - chains.data())];
        return c == SIZE_MAX || checks[c].settled;
    };
    std::vector<XaSectorJob> again;
    std::vector<XaHistory> from;
    std::vector<size_t> open;
    for (;;)
    {
        open.clear();
        for (size_t i = 0; i < checks.size(); ++i)
        {
            checks[i].moved = false;
            if (!checks[i].settled) open.push_back(i);
        }
        if (open.empty()) break;
        again.resize(open.size());
        from.resize(open.size());
        for (size_t j = 0; j < open.size(); ++j)
        {
            Check& check = checks[open[j]];
            check.tried = check.known ? check.at : check.piece->first;
            from[j] = check.known ? check.truth : *check.piece->before->history;
            const size_t k = check.tried;
            again[j] = jobs[k];
            again[j].history = &from[j];
            again[j].restartAfter = false; // compared before the clearing, as endOf is
            if (waiting[k].batch) waiting[k].batch->wanted[waiting[k].lane] = false;
        }
        // Every sector with a history of its own: no chain, no guess.
        decodeXaSectors(again.data(), again.size());
        // In chain order, so that a piece is settled before the one after it
        // is looked at.
        for (size_t j = 0; j < open.size(); ++j)
        {
            Check& check = checks[open[j]];
            Chain& piece = *check.piece;
            if (!check.known)
            {
                const size_t b = checkOf[static_cast<size_t>(piece.before - chains.data())];
                if (!settledPiece(piece.before) || (b != SIZE_MAX && checks[b].moved)) continue;
                check.known = true;
            }
            const size_t k = check.tried;
            XaSectorJob& job = jobs[k];
            job.count = again[j].count;
            job.anyZero = again[j].anyZero;
            job.endsFound = again[j].endsFound;
            job.ends = again[j].ends;
            job.silent = again[j].silent;
            const XaHistory& truth = from[j];
            const XaHistory& guess = endOf[k];
            const bool met =
                truth.prev1L == guess.prev1L && truth.prev2L == guess.prev2L &&
                (!piece.ownsRight || (truth.prev1R == guess.prev1R && truth.prev2R == guess.prev2R));
            if (met)
                check.settled = true;
            else if (k == piece.last)
            {
                *piece.history = job.restartAfter ? XaHistory() : truth;
                check.settled = check.moved = true;
            }
            else
            {
                check.at = after[k];
                check.truth = truth;
            }
        }
    }

    // A stream split into chains ends where its last chain ends.
    for (Stream& stream : streams)
    {
        if (stream.chainCount < 2) continue;
        const Chain& last = chains[stream.chain];
        stream.history->prev1L = last.history->prev1L;
        stream.history->prev2L = last.history->prev2L;
        if (last.ownsRight)
        {
            stream.history->prev1R = last.history->prev1R;
            stream.history->prev2R = last.history->prev2R;
        }
    }
#else
    (void)later;
    for (size_t k = 0; k < count; ++k)
    {
        XaSectorJob& job = jobs[k];
        if (job.start) *job.start = *job.history;
        if (silent[k])
            takeSilent(job, *job.history);
        else
            job.count = decodeXaSector(job.sector, *job.history, job.out, job.anyZero);
        if (job.restartAfter) *job.history = XaHistory();
    }
#endif
}
