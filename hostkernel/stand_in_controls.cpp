// The stand-in kernel's test controls that are not about one kind of resource: the call counters,
// the armed faults and the last error, with the one instance of the kernel's state.
#include "stand_in_state.h"
#include "hostside/system_error.h"

namespace standin {

namespace {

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

// Each host thread reads the reason of its own failures; another thread's open must not change
// what the tool reports for this one.
thread_local int tLastError = 0;

std::atomic<CallCounts*> gCallCounts{nullptr};

// Puts a thread's block in the list that hkCallCount sums.
void listCounts(CallCounts* counts)
{
    counts->next = gCallCounts.load();
    while (!gCallCounts.compare_exchange_weak(counts->next, counts)) {
    }
}

}  // namespace

std::atomic<uint32_t> gArmedOperations{0};

#if defined(_WIN32)
extern "C" __declspec(dllimport) unsigned long __stdcall TlsAlloc(void);
extern "C" __declspec(dllimport) int __stdcall TlsSetValue(unsigned long slot, void* value);
// Taken when the library is loaded, before any host can call it; never given back, as the
// blocks are not.
const unsigned long gCallCountsSlot = TlsAlloc();
#else
__thread CallCounts* tCallCounts = nullptr;
#endif

CallCounts& newCallCounts()
{
    CallCounts* counts = new CallCounts();
    listCounts(counts);
#if defined(_WIN32)
    TlsSetValue(gCallCountsSlot, counts);
#else
    tCallCounts = counts;
#endif
    return *counts;
}

Kernel& kernel()
{
    static Kernel instance;
    return instance;
}

bool armedFaultStrikes(int32_t operation, int32_t* kind)
{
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

void noteError()
{
    tLastError = systemErrorNumber();
}

void setLastError(int error)
{
    tLastError = error;
}

}  // namespace standin

using namespace standin;

HK_API void hkReset(void)
{
    Kernel& k = kernel();
    for (CallCounts* c = gCallCounts.load(); c != nullptr; c = c->next) {
        for (std::atomic<uint32_t>& count : c->calls) count.store(0, std::memory_order_relaxed);
    }
    gArmedOperations.store(0, std::memory_order_relaxed);
    for (int32_t op = 0; op < HK_OPERATION_COUNT; ++op) {
        k.faultAt[op].store(0, std::memory_order_relaxed);
        k.faultKind[op].store(0, std::memory_order_relaxed);
        k.callsSinceArmed[op].store(0, std::memory_order_relaxed);
    }
    tLastError = 0;
}

HK_API void hkClearLastError(void)
{
    tLastError = 0;
}

HK_API uint32_t hkCallCount(int32_t operation)
{
    if (operation < 0 || operation >= HK_OPERATION_COUNT) return 0;
    uint32_t total = 0;
    for (CallCounts* c = gCallCounts.load(); c != nullptr; c = c->next) {
        total += c->calls[operation].load(std::memory_order_relaxed);
    }
    return total;
}

HK_API int32_t hkArmFault(int32_t operation, int32_t fault, uint32_t nth)
{
    if (!faultCanStrike(operation, fault)) return 0;
    Kernel& k = kernel();
    // Counted from now: the operation's calls are numbered afresh while the fault is armed.
    const bool wasArmed = k.faultAt[operation].load(std::memory_order_relaxed) != 0;
    k.faultKind[operation].store(fault, std::memory_order_relaxed);
    k.callsSinceArmed[operation].store(0, std::memory_order_relaxed);
    k.faultAt[operation].store(nth, std::memory_order_relaxed);
    if (nth != 0 && !wasArmed) gArmedOperations.fetch_add(1, std::memory_order_relaxed);
    if (nth == 0 && wasArmed) gArmedOperations.fetch_sub(1, std::memory_order_relaxed);
    return 1;
}

HK_API int32_t hkLastError(void)
{
    return tLastError;
}
