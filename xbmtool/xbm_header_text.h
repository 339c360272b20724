// What an XBM header says beyond the size that fltInfo reports: the identifier, the value width
// and the hotspot. The filter's records have no field for them, so the reference host reads them
// from the header text itself, by the filter's rules for the parts that the filter also reads.
#pragma once

#include <cstdint>
#include <string>

struct XbmHeaderText {
    std::string identifier;  // in front of _width or _height of the first size #define
    int valueBits = 0;       // 16 for an array of short, 8 otherwise; 0 when no array was found
    bool hasHotspot = false; // both NAME_x_hot and NAME_y_hot defined
    long xHot = 0;
    long yHot = 0;
};

// Reads the header from text, which holds the file's first bytes (the header and perhaps more).
XbmHeaderText readXbmHeaderText(const std::string& text);
