// The reference host's side of fltSave: the prepare, get-row and release callbacks.
#pragma once

#include <string>

#include "filter_host/filter_library.h"
#include "pictures/picture.h"

// Saves the picture whose rows source gives through the filter to path, which names the file
// that the filter opens and after which it names the picture; invert asks the filter to exchange
// black and white. With a descriptor (>= 0), path is bound to it for the save (hkBindOutput):
// the filter's open of path writes into that file, and nothing is opened by name. Returns the
// filter's result: FLT_ERR_READ when a row could not be read, and then source.error() says why.
ResultCode saveThroughFilter(const FilterLibrary& filter, RowSource& source,
                             const std::u16string& path, bool invert, int descriptor);
