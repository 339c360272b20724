// The stand-in kernel's memory: tagged allocations kept in a registry, so that tests can list
// what is still alive and a pointer the kernel never gave is caught at its free; fill, copy, and
// the palette service on the host's bitmap record.
//
// Every allocation has guard bytes of a known pattern in front of and behind it, checked when it
// is freed: a caller that wrote a byte past either end is stopped there with the allocation's
// source, in every build, not only under a sanitizer.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "stand_in_state.h"

using namespace standin;

namespace {

// 16 bytes keep the caller's memory aligned as malloc's is.
constexpr size_t kGuardBytes = 16;
constexpr unsigned char kGuardPattern = 0xFD;

bool guardIntact(const unsigned char* guard)
{
    for (size_t i = 0; i < kGuardBytes; ++i) {
        if (guard[i] != kGuardPattern) return false;
    }
    return true;
}

[[noreturn]] void reportOverrun(const Allocation& allocation, const char* where)
{
    std::string tag;
    for (const char16_t c : allocation.tag) tag += c < 0x80 ? static_cast<char>(c) : '?';
    std::fprintf(stderr, "hostFree: bytes written %s the %u bytes allocated at %s line %d\n", where,
                 static_cast<unsigned>(allocation.bytes), tag.c_str(), static_cast<int>(allocation.line));
    std::fflush(stderr);
    std::abort();
}

// The shard of the allocation at memory: its 64 MiB region, mixed so that neighbouring regions
// (the threads' heaps lie side by side) fall in different shards.
AllocationShard& shardOf(Kernel& k, const void* memory)
{
    const uint64_t region = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(memory)) >> 26;
    return k.allocationShards[static_cast<size_t>((region * 0x9E3779B97F4A7C15ull) >>
                                                  (64 - kAllocationShardBits))];
}

}  // namespace

// The writable-memory check's memory of one block per thread (hostKernelOwnsRange). The load
// checks its row buffer before every row; on many threads at once, looking each check up in the
// registry under its lock was what stopped a batch from scaling. A thread remembers the block
// that it last allocated or found, until the block is released: a release by the one thread
// that remembers it forgets it there; any other release of a remembered block counts in
// gForeignFrees, which makes every thread look again.
namespace {
std::atomic<uint64_t> gForeignFrees{0};
struct RememberedBlock {
    uintptr_t begin = 0;
    uint32_t bytes = 0;
    uint64_t foreignFrees = UINT64_MAX;  // gForeignFrees when remembered; UINT64_MAX: nothing
};
thread_local RememberedBlock tRemembered;
const int kManyThreads = 0;
const void* const kRememberedByMany = &kManyThreads;

bool inside(uintptr_t begin, uint32_t bytes, const void* address, size_t size)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    return at >= begin && at - begin <= bytes && size <= bytes - (at - begin);
}

// Under the block's shard's lock. Windows has its own check (IsBadWritePtr), which asks the
// registry nothing, so there nothing is remembered.
void remember(const void* memory, Allocation* allocation)
{
#if defined(_WIN32)
    (void)memory;
    (void)allocation;
#else
    RememberedBlock& mine = tRemembered;
    if (allocation->rememberedBy == nullptr) {
        allocation->rememberedBy = &mine;
    } else if (allocation->rememberedBy != &mine) {
        allocation->rememberedBy = kRememberedByMany;
    }
    mine = RememberedBlock{reinterpret_cast<uintptr_t>(memory), allocation->bytes,
                           gForeignFrees.load(std::memory_order_relaxed)};
#endif
}

// Under the block's shard's lock, as the block leaves the registry.
void forget(const void* memory, const Allocation& allocation)
{
    if (allocation.rememberedBy == nullptr) return;  // always so on Windows
    RememberedBlock& mine = tRemembered;
    if (allocation.rememberedBy == &mine) {
        if (mine.begin == reinterpret_cast<uintptr_t>(memory)) mine.foreignFrees = UINT64_MAX;
        return;
    }
    gForeignFrees.fetch_add(1, std::memory_order_release);
}
}  // namespace

extern "C" {

void* FLT_CALL hostAlloc(uint32_t count, uint32_t size, int32_t line, const char16_t* tag)
{
    if (faultStrikes(HK_ALLOC)) return nullptr;
    const uint64_t bytes = static_cast<uint64_t>(count) * size;
    // The host's allocations are 32-bit sized; a product beyond that is refused, not wrapped.
    if (bytes > UINT32_MAX || bytes > SIZE_MAX - 2 * kGuardBytes) return nullptr;
    unsigned char* block =
        static_cast<unsigned char*>(std::malloc(static_cast<size_t>(bytes) + 2 * kGuardBytes));
    if (block == nullptr) return nullptr;
    std::memset(block, kGuardPattern, kGuardBytes);
    std::memset(block + kGuardBytes + bytes, kGuardPattern, kGuardBytes);
    void* memory = block + kGuardBytes;
    Kernel& k = kernel();
    // Nothing may be thrown through the filter: a registry that cannot grow fails the allocation.
    try {
        Allocation made{static_cast<uint32_t>(bytes), line, toU16(tag)};
        AllocationShard& shard = shardOf(k, memory);
        std::lock_guard<std::mutex> held(shard.lock);
        Allocation& entry = shard.allocations.emplace(memory, std::move(made)).first->second;
        remember(memory, &entry);
    } catch (const std::bad_alloc&) {
        std::free(block);
        return nullptr;
    }
    return memory;
}

void FLT_CALL hostFree(void* memory, int32_t line, const char16_t* tag)
{
    (void)line;
    (void)tag;
    faultStrikes(HK_FREE);
    Kernel& k = kernel();
    {
        AllocationShard& shard = shardOf(k, memory);
        std::lock_guard<std::mutex> held(shard.lock);
        auto found = shard.allocations.find(memory);
        if (found == shard.allocations.end()) {
            // A pointer that hostAlloc never gave, or gave and took back: a fault of the caller
            // that must not pass unnoticed.
            std::abort();
        }
        const unsigned char* front = static_cast<unsigned char*>(memory) - kGuardBytes;
        if (!guardIntact(front)) reportOverrun(found->second, "in front of");
        if (!guardIntact(front + kGuardBytes + found->second.bytes)) {
            reportOverrun(found->second, "behind");
        }
        forget(memory, found->second);
        shard.allocations.erase(found);
    }
    std::free(static_cast<unsigned char*>(memory) - kGuardBytes);
}

void FLT_CALL hostFill(void* destination, int32_t value, uint32_t count)
{
    faultStrikes(HK_FILL);
    std::memset(destination, value, count);
}

void FLT_CALL hostCopy(void* destination, const void* source, uint32_t count)
{
    faultStrikes(HK_COPY);
    std::memcpy(destination, source, count);
}

int32_t FLT_CALL hostSetColors(BitmapRecord* bitmap, const uint8_t* entries, int32_t count)
{
    faultStrikes(HK_SET_COLORS);
    if (bitmap == nullptr || entries == nullptr || count < 0) return -1;
    const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(count), kHkPaletteEntries);
    std::memcpy(bitmap->hostOwned + kHkPaletteEntriesAt, entries, n * kHkPaletteEntryBytes);
    std::memcpy(bitmap->hostOwned + kHkPaletteCountAt, &n, sizeof n);
    return 1;
}

}  // extern "C"

// A range inside one live allocation is writable, since malloc gave it, and needs no probe. The
// answer stays true while the caller holds the allocation: another thread frees only its own.
bool hostKernelOwnsRange(const void* address, size_t size)
{
    const RememberedBlock& mine = tRemembered;
    if (mine.foreignFrees == gForeignFrees.load(std::memory_order_acquire) &&
        inside(mine.begin, mine.bytes, address, size)) {
        return true;
    }
    // A block is in the shard of its first byte, which for a range inside a large block may be
    // another region's: the address's own shard is asked first, then the others.
    const auto foundIn = [address, size](AllocationShard& shard) {
        std::lock_guard<std::mutex> held(shard.lock);
        std::map<const void*, Allocation>& allocations = shard.allocations;
        auto above = allocations.upper_bound(address);
        if (above == allocations.begin()) return false;
        --above;
        const uintptr_t begin = reinterpret_cast<uintptr_t>(above->first);
        if (!inside(begin, above->second.bytes, address, size)) return false;
        remember(above->first, &above->second);
        return true;
    };
    Kernel& k = kernel();
    AllocationShard& own = shardOf(k, address);
    if (foundIn(own)) return true;
    for (AllocationShard& shard : k.allocationShards) {
        if (&shard != &own && foundIn(shard)) return true;
    }
    return false;
}

#if STAND_IN_TEST_CONTROLS
namespace {
// Every shard locked, in their order, for a view of all live allocations at one moment.
class AllShardsHeld {
public:
    explicit AllShardsHeld(Kernel& k) : k_(k)
    {
        for (AllocationShard& shard : k_.allocationShards) shard.lock.lock();
    }
    ~AllShardsHeld()
    {
        for (AllocationShard& shard : k_.allocationShards) shard.lock.unlock();
    }
    AllShardsHeld(const AllShardsHeld&) = delete;
    AllShardsHeld& operator=(const AllShardsHeld&) = delete;

private:
    Kernel& k_;
};
}  // namespace

HK_API uint32_t hkLiveAllocationCount(void)
{
    Kernel& k = kernel();
    AllShardsHeld held(k);
    size_t count = 0;
    for (const AllocationShard& shard : k.allocationShards) count += shard.allocations.size();
    return static_cast<uint32_t>(count);
}

// The allocations are numbered in the order of their addresses, as one registry would keep them.
HK_API int32_t hkLiveAllocation(uint32_t index, uint32_t* bytes, int32_t* line, char16_t* tag,
                                uint32_t tagCapacity)
{
    Kernel& k = kernel();
    AllShardsHeld held(k);
    std::vector<std::map<const void*, Allocation>::const_iterator> all;
    for (const AllocationShard& shard : k.allocationShards) {
        for (auto it = shard.allocations.begin(); it != shard.allocations.end(); ++it) {
            all.push_back(it);
        }
    }
    if (index >= all.size()) return 0;
    std::nth_element(all.begin(), all.begin() + index, all.end(),
                     [](auto a, auto b) { return std::less<const void*>()(a->first, b->first); });
    const Allocation& found = all[index]->second;
    if (bytes) *bytes = found.bytes;
    if (line) *line = found.line;
    if (tag && tagCapacity > 0) {
        const size_t n = std::min<size_t>(found.tag.size(), tagCapacity - 1);
        std::copy_n(found.tag.data(), n, tag);
        tag[n] = 0;
    }
    return 1;
}
#endif
