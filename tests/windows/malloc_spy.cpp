// SPDX-License-Identifier: AGPL-3.0-or-later
// The task allocator spy: every block allocated through it is kept with the
// generation it was allocated in, until it is freed.

#include "malloc_spy.h"

#include <objbase.h>

#include <mutex>
#include <unordered_map>

namespace lexavo::wine {
namespace {

// Tags each block the COM task allocator hands out with the current generation and forgets it when
// it is freed, so leaks can be counted from a chosen moment. An AllocationMark takes a new
// generation when it is built and later asks how many blocks with that tag or a newer one remain.
// COM calls the Pre and Post hooks around its allocator operations; one mutex guards the counter
// and the map they share with the marks.
class Spy final : public IMallocSpy {
public:
    std::uint64_t generation() {
        std::lock_guard lock(mutex_);
        // Increments before returning, so blocks already recorded have a smaller tag than the new
        // mark. After marks 1 and 2, a block tagged 1 counts for the first mark only, a block
        // tagged 2 for both.
        return ++generation_;
    }
    std::int64_t outstanding(std::uint64_t since) {
        std::lock_guard lock(mutex_);
        std::int64_t n = 0;
        for (const auto& [block, generation] : blocks_) n += generation >= since;
        return n;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IMallocSpy) {
            *out = static_cast<IMallocSpy*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The spy lives as long as the process.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T size) override { return size; }
    void* STDMETHODCALLTYPE PostAlloc(void* block) override {
        if (block) {
            std::lock_guard lock(mutex_);
            blocks_[block] = generation_;
        }
        return block;
    }
    void* STDMETHODCALLTYPE PreFree(void* block, BOOL) override {
        std::lock_guard lock(mutex_);
        // Must happen here, as PostFree is not given the address. Erasing null or a block from
        // before the spy was installed does nothing.
        blocks_.erase(block);
        return block;
    }
    void STDMETHODCALLTYPE PostFree(BOOL) override {}
    SIZE_T STDMETHODCALLTYPE PreRealloc(void* block, SIZE_T size, void** new_block, BOOL) override {
        std::lock_guard lock(mutex_);
        // PostRealloc records the resulting block under the current generation, so an older block
        // resized after a mark counts as allocated since it.
        blocks_.erase(block);
        *new_block = block;
        return size;
    }
    void* STDMETHODCALLTYPE PostRealloc(void* block, BOOL) override { return PostAlloc(block); }
    void* STDMETHODCALLTYPE PreGetSize(void* block, BOOL) override { return block; }
    SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T size, BOOL) override { return size; }
    void* STDMETHODCALLTYPE PreDidAlloc(void* block, BOOL) override { return block; }
    int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int allocated) override { return allocated; }
    void STDMETHODCALLTYPE PreHeapMinimize() override {}
    void STDMETHODCALLTYPE PostHeapMinimize() override {}

private:
    std::mutex mutex_;
    std::uint64_t generation_ = 0;
    std::unordered_map<void*, std::uint64_t> blocks_;
};

Spy& spy() {
    static Spy instance;
    return instance;
}

}  // namespace

bool install_malloc_spy() { return SUCCEEDED(CoRegisterMallocSpy(&spy())); }

AllocationMark::AllocationMark() : generation_(spy().generation()) {}

std::int64_t AllocationMark::outstanding() const { return spy().outstanding(generation_); }

}  // namespace lexavo::wine
