// Large working buffers handed from one user to the next within a job.
//
// An install reads and decodes its XA files twice, each time through a few
// megabytes of buffers. Memory the system hands out afresh costs a page
// fault per page on its first touch, which on a virtual machine is several
// times dearer than on bare metal; buffers kept here go from the counting
// pass to the writing pass already mapped. The job gives them all back when
// it ends (scratchTrim), so a launcher left open keeps none.
#pragma once

#include <cstddef>

class ScratchBuffer
{
public:
    ScratchBuffer() = default;
    // At least `bytes` bytes (aligned to 64), of whatever content: a kept
    // buffer when one is large enough, else new memory.
    explicit ScratchBuffer(size_t bytes);
    ~ScratchBuffer(); // back to the keep
    ScratchBuffer(ScratchBuffer&& other) noexcept;
    ScratchBuffer& operator=(ScratchBuffer&& other) noexcept;
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;

    void* data() const { return m_data; }
    size_t size() const { return m_size; }
    template <typename T> T* as() const { return static_cast<T*>(m_data); }

private:
    void* m_data = nullptr;
    size_t m_size = 0;
};

// Frees every kept buffer (those still in use are freed when they are let go
// of, as usual).
void scratchTrim();
