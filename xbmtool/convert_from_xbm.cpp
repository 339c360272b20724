// xbmtool convert IN.xbm OUT.pbm|OUT.png, and xbmtool show.
#include "tool.h"

int runConvertFromXbm(const FilterLibrary& filter, const ConvertOptions& options)
{
    (void)filter;
    reportError(options.input, "converting from XBM is not available yet");
    return 1;
}

int runShow(const FilterLibrary& filter, const std::string& file, int columns)
{
    (void)filter;
    (void)columns;
    reportError(file, "showing is not available yet");
    return 1;
}
