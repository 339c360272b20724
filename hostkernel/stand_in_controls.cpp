// The stand-in kernel's controls that are not about one kind of resource: the last error, which
// every build keeps, and the test controls' call counters and armed faults, with the one
// instance of the kernel's state.
#include "stand_in_state.h"
#include "hostside/system_error.h"

namespace standin {

namespace {

// Each host thread reads the reason of its own failures; another thread's open must not change
// what the tool reports for this one.
thread_local int tLastError = 0;

#if STAND_IN_TEST_CONTROLS
// Whether an operation has a failure path that the fault reaches (the operations' own files say
// what each fault does). hostFree, hostFill and hostCopy return nothing, and hostSetColors fails
// only on a bad argument: a fault armed on them would strike unseen.
bool faultCanStrike(int32_t operation, int32_t fault)
{
    static_assert(HK_OPERATION_COUNT == 10, "a new operation needs its faults named here");
    switch (operation) {
    case HK_WRITE: return fault == HK_FAULT_FAIL || fault == HK_FAULT_SHORT_WRITE;
    case HK_OPEN:
    case HK_CLOSE:
    case HK_SEEK:
    case HK_READ:
    case HK_ALLOC: return fault == HK_FAULT_FAIL;
    default: return false;
    }
}

// The calls of each operation since the last hkReset, of every thread.
#if defined(_WIN32)
// Each thread counts its own calls in a block of its own, so that counting a call is a plain
// increment rather than an atomic one on a line that every thread shares (a batch's figures are
// in bench/README.md). The blocks stay in a list when their thread ends, so that hkCallCount
// sums every call made. mingw-w64 has no native thread storage and emulates it with a call that
// takes a lock (__emutls_get_address); the block is held in a slot of the system's, whose read
// is a call that only looks at the thread's own block (bench/README.md).
struct CallCounts {
    std::array<std::atomic<uint32_t>, HK_OPERATION_COUNT> calls{};
    CallCounts* next = nullptr;
};

extern "C" __declspec(dllimport) unsigned long __stdcall TlsAlloc(void);
extern "C" __declspec(dllimport) void* __stdcall TlsGetValue(unsigned long slot);
extern "C" __declspec(dllimport) int __stdcall TlsSetValue(unsigned long slot, void* value);
// Taken when the library is loaded, before any host can call it; never given back, as the
// blocks are not.
const unsigned long gCallCountsSlot = TlsAlloc();
std::atomic<CallCounts*> gCallCountList{nullptr};

// The calling thread's block, made at its first call and put in the list that hkCallCount sums.
CallCounts& newCallCounts()
{
    CallCounts* counts = new CallCounts();
    counts->next = gCallCountList.load();
    while (!gCallCountList.compare_exchange_weak(counts->next, counts)) {
    }
    TlsSetValue(gCallCountsSlot, counts);
    return *counts;
}

void countCall(int32_t operation)
{
    CallCounts* counts = static_cast<CallCounts*>(TlsGetValue(gCallCountsSlot));
    if (counts == nullptr) counts = &newCallCounts();
    // Only this thread writes its block: a load and a store, no atomic increment.
    std::atomic<uint32_t>& count = counts->calls[static_cast<size_t>(operation)];
    count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}
#else
std::array<std::atomic<uint32_t>, HK_OPERATION_COUNT> gCallCounts{};

void countCall(int32_t operation)
{
    gCallCounts[static_cast<size_t>(operation)].fetch_add(1, std::memory_order_relaxed);
}
#endif
#endif

}  // namespace

Kernel& kernel()
{
    static Kernel instance;
    return instance;
}

void noteError()
{
    tLastError = systemErrorNumber();
}

void setLastError(int error)
{
    tLastError = error;
}

#if STAND_IN_TEST_CONTROLS
std::atomic<bool> gControlsInUse{false};

bool countCallAndStrike(int32_t operation, int32_t* kind)
{
    countCall(operation);
    Kernel& k = kernel();
    const uint32_t at = k.faultAt[operation].load(std::memory_order_relaxed);
    if (at == 0) return false;
    // Each call takes a number of its own, so the fault strikes exactly one call also when
    // threads call at once.
    const uint32_t n = k.callsSinceArmed[operation].fetch_add(1, std::memory_order_relaxed) + 1;
    if (n != at) return false;
    if (kind) *kind = k.faultKind[operation].load(std::memory_order_relaxed);
    return true;
}
#endif

}  // namespace standin

using namespace standin;

HK_API void hkClearLastError(void)
{
    tLastError = 0;
}

HK_API int32_t hkLastError(void)
{
    return tLastError;
}

#if STAND_IN_TEST_CONTROLS
HK_API void hkReset(void)
{
    Kernel& k = kernel();
#if defined(_WIN32)
    for (CallCounts* c = gCallCountList.load(); c != nullptr; c = c->next) {
        for (std::atomic<uint32_t>& count : c->calls) count.store(0, std::memory_order_relaxed);
    }
#else
    for (std::atomic<uint32_t>& count : gCallCounts) count.store(0, std::memory_order_relaxed);
#endif
    for (int32_t op = 0; op < HK_OPERATION_COUNT; ++op) {
        k.faultAt[op].store(0, std::memory_order_relaxed);
        k.faultKind[op].store(0, std::memory_order_relaxed);
        k.callsSinceArmed[op].store(0, std::memory_order_relaxed);
    }
    tLastError = 0;
    gControlsInUse.store(true, std::memory_order_relaxed);
}

HK_API uint32_t hkCallCount(int32_t operation)
{
    if (operation < 0 || operation >= HK_OPERATION_COUNT) return 0;
#if defined(_WIN32)
    uint32_t total = 0;
    for (CallCounts* c = gCallCountList.load(); c != nullptr; c = c->next) {
        total += c->calls[operation].load(std::memory_order_relaxed);
    }
    return total;
#else
    return gCallCounts[static_cast<size_t>(operation)].load(std::memory_order_relaxed);
#endif
}

HK_API int32_t hkArmFault(int32_t operation, int32_t fault, uint32_t nth)
{
    if (!faultCanStrike(operation, fault)) return 0;
    Kernel& k = kernel();
    // Counted from now: the operation's calls are numbered afresh while the fault is armed.
    k.faultKind[operation].store(fault, std::memory_order_relaxed);
    k.callsSinceArmed[operation].store(0, std::memory_order_relaxed);
    k.faultAt[operation].store(nth, std::memory_order_relaxed);
    gControlsInUse.store(true, std::memory_order_relaxed);
    return 1;
}
#endif
