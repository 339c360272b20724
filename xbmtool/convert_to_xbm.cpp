// xbmtool convert IN OUT.xbm: a PBM, PGM, PPM or PNG picture saved through fltSave.
#include "tool.h"

int runConvertToXbm(const FilterLibrary& filter, const ConvertOptions& options)
{
    (void)filter;
    reportError(options.output, "converting to XBM is not available yet");
    return 1;
}
