// What a string costs in allocations: its copy, and nothing per note or step. The real
// timer thread steps it, against the benchmarks' device, which allocates nothing once its
// buffers are made; every operator new of the process is counted.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>

#include "NullSound.h"
#include "toneplayer.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<int> allocations{0};
std::atomic<size_t> lastSize{0};

void *Allocate(size_t size) {
    if (counting.load()) {
        allocations.fetch_add(1);
        lastSize.store(size);
    }
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

void *operator new(size_t size) {
    if (void *p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void *operator new[](size_t size) { return operator new(size); }
void *operator new(size_t size, const std::nothrow_t &) noexcept { return Allocate(size); }
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return Allocate(size); }
// GCC 12 at -Os inlines these and takes their free() for a mismatch: operator new is malloc here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace std::chrono_literals;

bool WaitIdle() {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (sndStatus() != 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(AllocationTest, AHundredNoteStringAllocatesOnlyItsCopy) {
    pitchlet::bench::NullSound sound;
    ASSERT_EQ(sndInit(1, -1), 1);
    // The timer thread starts with the process's first timer, once.
    sndPlay("T300 L64 C");
    ASSERT_TRUE(WaitIdle());

    // Gate and rest parts: two timers a note, a chord among them.
    std::string text = "T300 L64 Q50 V50 [CEG]";
    for (int i = 1; i < 100; ++i) text += "CDEFGAB"[i % 7];
    counting = true;
    sndPlay(text.c_str());
    const bool ended = WaitIdle();
    counting = false;
    ASSERT_TRUE(ended);
    EXPECT_EQ(allocations.load(), 1);
    EXPECT_EQ(lastSize.load(), text.size() + 1);
    sndQuit();
}

}  // namespace
