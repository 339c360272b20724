// What an XBM header says beyond the size that fltInfo reports: the identifier, the value width
// and the hotspot. The filter's records have no field for them, so the reference host asks the
// codec's own header reader, built into the tool from the filter's sources: one grammar, so that
// what info reports is what a load reads.
#pragma once

#include <cstdint>
#include <string>

#include "host/host_records.h"

struct XbmHeaderText {
    std::string identifier;  // the array's name without "_bits"
    int valueBits = 0;       // 16 for an array of 16-bit values, 8 for 8-bit ones; 0 when unread
    bool hasHotspot = false; // both NAME_x_hot and NAME_y_hot defined in front of the array
    long xHot = 0;
    long yHot = 0;
};

// Reads the header of the file open at handle, from its start; the position is restored.
XbmHeaderText readXbmHeaderText(HostFile handle);
