#include "filter_host/xbm_header_text.h"

#include "Common/Tools/xbm_text.h"
#include "base/paths.h"

XbmHeaderText readXbmHeaderText(HostFile handle)
{
    XbmHeaderText text;
    XbmHeader header;
    XbmHeaderFacts facts;
    if (readXbmHeaderFacts(handle, &header, &facts) != FLT_SUCCESS) return text;
    text.identifier = facts.name;
    text.valueBits = header.isCharData ? 8 : 16;
    text.hasHotspot = facts.hasHotspot != 0;
    text.xHot = facts.xHot;
    text.yHot = facts.yHot;
    return text;
}

std::string diagnoseXbmFile(const std::string& path)
{
    const std::u16string hostName = hostPath(path);
    const HostFile handle = hostOpen(hostName.c_str(), HOST_OPEN_READ_ONLY, HOST_PERMISSION_READ);
    if (handle == HOST_FILE_INVALID) return std::string();
    char words[256];
    diagnoseXbmText(handle, words, sizeof words);
    hostClose(handle);
    return words;
}
