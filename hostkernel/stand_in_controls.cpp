// The stand-in kernel's test controls that are not about one kind of resource: the call counters,
// the armed faults and the last error, with the one instance of the kernel's state.
#include "stand_in_state.h"
#include "system_error.h"

namespace standin {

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

HK_API void hkArmFault(int32_t operation, int32_t fault, uint32_t nth)
{
    if (operation < 0 || operation >= HK_OPERATION_COUNT) return;
    Kernel& k = kernel();
    k.faultAt[operation] = nth == 0 ? 0 : k.calls[operation] + nth;
    k.faultKind[operation] = fault;
}

HK_API int32_t hkLastError(void)
{
    return kernel().lastError;
}
