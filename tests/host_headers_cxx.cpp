// The host headers as a C++ host includes them, alone (compiled with -pedantic-errors): what this
// translation unit sees of the records and constants.
#include "host_layout_list.h"

extern "C" const size_t hostLayoutCxx[] = {HOST_LAYOUT_FACTS(HOST_LAYOUT_VALUE)};
extern "C" const char* const hostLayoutNames[] = {HOST_LAYOUT_FACTS(HOST_LAYOUT_NAME)};
extern "C" const size_t hostLayoutCxxCount = sizeof hostLayoutCxx / sizeof hostLayoutCxx[0];
