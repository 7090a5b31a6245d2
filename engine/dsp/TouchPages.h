#pragma once
// Backing memory with pages when it is made. The kernel gives an anonymous page its memory only
// when the page is first written (a page only read so far maps the shared zero page, and a
// zero-initialised allocation may never have been written at all): a minor page fault of some
// microseconds. A buffer first written on the render thread (an effect switched on and reset in
// the middle of a performance) pays one per page there. Every buffer the render path can reach is
// touched with these when it is made, off the audio thread.

#include <cstddef>

namespace vex::dsp {

// Reads and writes back one byte in every page of [data, data + bytes); the contents stay as
// they are. The accesses are volatile, so the compiler keeps them even where it knows the memory
// holds zeros. Only for memory that no other thread uses yet.
inline void TouchBytes(void* data, std::size_t bytes) noexcept {
    if (data == nullptr || bytes == 0) return;
    constexpr std::size_t kStride = 4096;  // the smallest page size: no page is skipped
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    for (std::size_t i = 0; i < bytes; i += kStride) p[i] = p[i];
    p[bytes - 1] = p[bytes - 1];
}

// `count` elements from `data`.
template <typename T>
inline void TouchBuffer(T* data, std::size_t count) noexcept {
    TouchBytes(static_cast<void*>(data), count * sizeof(T));
}

// An object's own storage (arrays held by value inside it).
template <typename T>
inline void TouchObject(T& object) noexcept {
    TouchBytes(static_cast<void*>(&object), sizeof(T));
}

}  // namespace vex::dsp
