// The stand-in kernel's test controls that are not about one kind of resource: the call counters,
// the armed faults and the last error, with the one instance of the kernel's state.
#include "stand_in_state.h"
#include "system_error.h"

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

// Each thread counts its own calls in a block of its own, so that counting a read costs a plain
// increment rather than an atomic one on a line that every thread shares (measured: a 16384 x
// 16384 load makes some five million calls, and the shared increment cost it 10 per cent). The
// blocks stay in the list when their thread ends, so that hkCallCount sums every call made.
struct CallCounts {
    std::array<std::atomic<uint32_t>, HK_OPERATION_COUNT> calls{};
    CallCounts* next = nullptr;
};
std::atomic<CallCounts*> gCallCounts{nullptr};
#if defined(_WIN32)
thread_local CallCounts* tCallCounts = nullptr;
#else
// The kernel library is linked at start-up, never opened later, so the fast TLS model holds.
__attribute__((tls_model("initial-exec"))) thread_local CallCounts* tCallCounts = nullptr;
#endif

CallCounts& callCounts()
{
    if (tCallCounts == nullptr) {
        CallCounts* counts = new CallCounts();
        counts->next = gCallCounts.load();
        while (!gCallCounts.compare_exchange_weak(counts->next, counts)) {
        }
        tCallCounts = counts;
    }
    return *tCallCounts;
}

}  // namespace

Kernel& kernel()
{
    static Kernel instance;
    return instance;
}

bool faultStrikes(int32_t operation, int32_t* kind)
{
    // Only this thread writes its block: a load and a store, no atomic increment.
    std::atomic<uint32_t>& count = callCounts().calls[operation];
    count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    Kernel& k = kernel();
    if (k.armedOperations.load(std::memory_order_relaxed) == 0) return false;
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
    k.armedOperations.store(0, std::memory_order_relaxed);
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
    if (nth != 0 && !wasArmed) k.armedOperations.fetch_add(1, std::memory_order_relaxed);
    if (nth == 0 && wasArmed) k.armedOperations.fetch_sub(1, std::memory_order_relaxed);
    return 1;
}

HK_API int32_t hkLastError(void)
{
    return tLastError;
}
