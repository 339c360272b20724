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

}  // namespace

Kernel& kernel()
{
    static Kernel instance;
    return instance;
}

bool faultStrikes(int32_t operation, int32_t* kind)
{
    Kernel& k = kernel();
    const uint32_t n = ++k.calls[operation];
    if (k.faultAt[operation] == 0 || n != k.faultAt[operation]) return false;
    if (kind) *kind = k.faultKind[operation];
    return true;
}

void noteError()
{
    kernel().lastError = systemErrorNumber();
}

}  // namespace standin

using namespace standin;

HK_API void hkReset(void)
{
    Kernel& k = kernel();
    k.calls.fill(0);
    k.faultAt.fill(0);
    k.faultKind.fill(0);
    k.lastError = 0;
}

HK_API uint32_t hkCallCount(int32_t operation)
{
    if (operation < 0 || operation >= HK_OPERATION_COUNT) return 0;
    return kernel().calls[operation];
}

HK_API int32_t hkArmFault(int32_t operation, int32_t fault, uint32_t nth)
{
    if (!faultCanStrike(operation, fault)) return 0;
    Kernel& k = kernel();
    k.faultAt[operation] = nth == 0 ? 0 : k.calls[operation] + nth;
    k.faultKind[operation] = fault;
    return 1;
}

HK_API int32_t hkLastError(void)
{
    return kernel().lastError;
}
