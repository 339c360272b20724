/*
 * Runs the codec's header reader on an open file and converts its facts into a self-contained
 * record.
 */
#include "filter_host/xbm_header_text.h"

#include "Common/Tools/xbm_text.h"
#include "base/paths.h"

XbmHeaderText readXbmHeaderText(HostFile handle)
{
    XbmHeaderText text;
    XbmHeader header;
    XbmHeaderFacts facts;
    // An unreadable header returns the defaults, which valueBits 0 tells apart.
    if (readXbmHeaderFacts(handle, &header, &facts) != FLT_SUCCESS) return text;
    text.identifier = facts.name;
    text.valueBits = header.isCharData ? 8 : 16;
    text.hasHotspot = facts.hasHotspot != 0;
    text.xHot = facts.xHot;
    text.yHot = facts.yHot;
    return text;
}
