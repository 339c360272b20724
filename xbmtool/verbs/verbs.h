// The verbs of the reference host and the options of a conversion.
#pragma once

#include <string>
#include <vector>

#include "filter_host/filter_library.h"
#include "filter_host/xbm_layout.h"
#include "pictures/bilevel_rendering.h"

class StagingDirectory;

struct ConvertOptions {
    std::string input;       // a path, or "-" for standard input
    std::string output;      // a path, or "-" for standard output
    std::string fromFormat;  // lower case; empty: by the input's extension
    std::string toFormat;    // lower case; empty: by the output's extension
    std::string name;        // the C identifier of a saved XBM; empty: from the output's name
    bool invert = false;     // black and white exchanged
    RenderOptions rendering;  // how grey and colour input becomes black and white
    bool renderingGiven = false;  // --threshold or --dither was given
    bool sync = false;       // --sync: success reported once the result is on the disk
    XbmStyle style = XbmStyle::Host;  // the layout of a saved XBM
    bool styleGiven = false;
    // --hotspot: the one to write (none where not present); not given: an XBM input's is kept.
    XbmHotspot hotspot;
    bool hotspotGiven = false;
    // The staging directory that the caller keeps between its outputs (a batch's thread, one for
    // all its files); null: each output stages in a directory of its own.
    StagingDirectory* staging = nullptr;
};

// The verbs. Each returns the process's exit status. runConvert picks runConvertToXbm or
// runConvertFromXbm by the formats, which it completes from the files.
int runInfo(const FilterLibrary& filter, const std::vector<std::string>& files, bool json);
int runConvert(const FilterLibrary& filter, ConvertOptions options);
int runConvertFromXbm(const FilterLibrary& filter, const ConvertOptions& options);
int runConvertToXbm(const FilterLibrary& filter, const ConvertOptions& options);
// xbmtool convert --to FORMAT -o DIR FILE...: each file converted into DIR as runConvert would,
// jobs at a time (convert_batch.cpp).
int runConvertBatch(const FilterLibrary& filter, const ConvertOptions& options,
                    const std::vector<std::string>& inputs, const std::string& directory,
                    int jobs);
int runShow(const FilterLibrary& filter, const std::string& file, int columns, bool invert);

// loadXbm (filter_host/xbm_loader.h), with what failed reported on standard error while the file
// at path is still there to be looked at; returns the exit status.
int loadXbmReported(const FilterLibrary& filter, const std::string& shownName,
                    const std::string& path, RowSink& sink);
