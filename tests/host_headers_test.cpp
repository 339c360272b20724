// The host headers read alike as C99 and as C++: every record size, field offset and constant
// that a C host sees is the one that the module, built as C++, sees.
#include <gtest/gtest.h>

#include <cstddef>

extern "C" {
extern const size_t hostLayoutC99[];
extern const size_t hostLayoutC99Count;
extern const size_t hostLayoutCxx[];
extern const char* const hostLayoutNames[];
extern const size_t hostLayoutCxxCount;
int hostHeadersC99Callback(struct LoadRequest* request);
}

#include "host/filter_exports.h"

TEST(HostHeaders, CAndCxxSeeTheSameLayout)
{
    ASSERT_EQ(hostLayoutC99Count, hostLayoutCxxCount);
    for (size_t i = 0; i < hostLayoutCxxCount; ++i) {
        EXPECT_EQ(hostLayoutC99[i], hostLayoutCxx[i])
            << hostLayoutNames[i] << ": have " << hostLayoutC99[i] << " in C99, want "
            << hostLayoutCxx[i] << " as in C++";
    }
}

TEST(HostHeaders, CHostCallbackFitsTheRecord)
{
    LoadRequest request{};
    EXPECT_EQ(hostHeadersC99Callback(&request), 1);
    ASSERT_NE(request.rowCallback, nullptr);
    EXPECT_EQ(request.rowCallback(0, nullptr, nullptr, 0, 0, 1, 0), FLT_SUCCESS);
}
