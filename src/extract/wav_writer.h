// The writer of one RIFF/WAVE file of 16-bit PCM, as the install writes its
// tracks: the header, the samples (in large writes straight from the
// caller's memory when asked) and runs of silence. It knows nothing of XA:
// which samples make a track is the track splitter's business.
#pragma once

#include "extract/output_files.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>

// One RIFF/WAVE file of 16-bit PCM being written.
class WavWriter
{
public:
    WavWriter() = default;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;
    ~WavWriter() = default; // a track neither kept nor discarded is removed (failure paths)

    // Opens a track; unless dry, creates `full` and writes a header that
    // counts 0 data bytes. Raises "Cannot write <full>: <reason>"; so does
    // every write below, which then removes the file.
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
    // under its temporary name. Raises "Cannot write <full>: <reason>".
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
