// xbmtool info: what each XBM file holds. The size, depth and padded image size are what fltInfo
// reports for the file, opened by the host as the imaging host does; the identifier, value width
// and hotspot come from the codec's header reader, run on the same open file (the filter's records
// have no field for them). A PBM, PGM, PPM or PNG picture, told by its first bytes, gets its
// format, size and depth from its own header.
#include <nlohmann/json.hpp>

#include <cstdio>

#include "host/host_kernel.h"
#include "pictures/format_sniffer.h"
#include "pictures/picture_formats.h"
#include "files/staged_input.h"
#include "base/messages.h"
#include "verbs/verbs.h"
#include "filter_host/refusal_text.h"
#include "filter_host/xbm_header_text.h"
#include "filter_host/xbm_loader.h"

namespace {

struct FileReport {
    ResultCode result = FLT_SUCCESS;
    std::string reason;   // the system's, behind a failed open
    std::string message;  // a failure of the host's own, when result is FLT_SUCCESS
    FileInfo info{};
    XbmHeaderText header;
    std::string refusal;  // the filter's failure, in the words of moduleFailureText
    std::string cause;    // the same without the file's name and code, for the JSON
    PictureFacts picture;  // a picture of another format than XBM
};

void examine(const FilterLibrary& filter, const std::string& file, const std::string& shown,
             FileReport* report)
{
    std::string error;
    StagedInput input;
    if (!input.open(file, &error)) {
        report->message = error;
        return;
    }
    const std::string format = sniffFileFormat(input.path());
    if (!format.empty() && format != kFilterFormat) {
        if (!readPictureFacts(input.path(), format, &report->picture, &error)) {
            report->message = error;
        }
        return;
    }
    int openError = 0;
    report->result = askFltInfo(filter, input.path(), &report->info, &openError,
                                [report](HostFile handle) {
                                    report->header = readXbmHeaderText(handle);
                                });
    if (report->result == FLT_ERR_FILE_OPEN) report->reason = openFailureReason(input.path(), openError);
    // While a staged standard input is still there to be looked at.
    if (report->result != FLT_SUCCESS) {
        report->refusal = moduleFailureText(shown, input.path(), report->result, report->reason,
                                            verboseMessages(), &report->cause);
    }
}

void printText(const std::string& shown, const FileReport& r)
{
    const PictureFacts& p = r.picture;
    if (!p.format.empty()) {
        // netpbm: its form behind the format's name, the maxval behind the size; PNG: its colour
        // type and depth behind the size.
        std::string form, kind;
        if (p.format == "png") {
            const std::string type = pngColourTypeName(p.colourType, false);
            kind = ", " + (type.empty() ? "colour type " + std::to_string(p.colourType) : type) +
                   ", " + std::to_string(p.bitDepth) + "-bit " +
                   (p.colourType == 3 ? "indices" : "samples");
        } else {
            form = p.plain ? " plain" : " raw";
            if (p.maxval != 0) kind = ", maxval " + std::to_string(p.maxval);
        }
        std::printf("%s: %s%s, %u x %u%s, %u bit%s per pixel\n", shown.c_str(),
                    formatNamed(p.format)->description, form.c_str(), p.width, p.height,
                    kind.c_str(), p.bitsPerPixel, p.bitsPerPixel == 1 ? "" : "s");
        return;
    }
    std::string extra;
    if (r.header.valueBits != 0) extra += ", " + std::to_string(r.header.valueBits) + "-bit values";
    if (!r.header.identifier.empty()) extra += ", identifier " + r.header.identifier;
    if (r.header.hasHotspot) {
        extra += ", hotspot " + std::to_string(r.header.xHot) + "," + std::to_string(r.header.yHot);
    }
    std::printf("%s: %s, %d x %d, %d bit per pixel, image size %u bytes%s\n", shown.c_str(),
                formatNamed(kFilterFormat)->description,
                static_cast<int>(r.info.width), static_cast<int>(r.info.height),
                static_cast<int>(r.info.bitsPerPixel), static_cast<unsigned>(r.info.imageSize),
                extra.c_str());
}

void printJson(const std::string& shown, const FileReport& r, bool failed)
{
    nlohmann::json object;
    object["file"] = shown;
    if (failed) {
        if (r.result != FLT_SUCCESS) {
            object["error"] = r.cause;
            if (!r.reason.empty()) object["reason"] = r.reason;
            object["code"] = r.result;
            object["codeName"] = describeResult(r.result).name;
        } else {
            object["error"] = r.message;
        }
    } else if (!r.picture.format.empty()) {
        object["format"] = r.picture.format;
        object["width"] = r.picture.width;
        object["height"] = r.picture.height;
        object["bitsPerPixel"] = r.picture.bitsPerPixel;
        if (r.picture.format == "png") {
            // "grey", "rgb", "palette", "grey-alpha", "rgb-alpha", or the number.
            const std::string key = pngColourTypeName(r.picture.colourType, true);
            if (key.empty()) {
                object["colourType"] = r.picture.colourType;
            } else {
                object["colourType"] = key;
            }
            object["bitDepth"] = r.picture.bitDepth;
        } else {
            object["encoding"] = r.picture.plain ? "plain" : "raw";
            if (r.picture.maxval != 0) object["maxval"] = r.picture.maxval;
        }
    } else {
        object["format"] = kFilterFormat;
        object["identifier"] = r.header.identifier;
        object["width"] = r.info.width;
        object["height"] = r.info.height;
        object["bitsPerPixel"] = r.info.bitsPerPixel;
        object["valueBits"] = r.header.valueBits;
        object["imageSize"] = r.info.imageSize;
        if (r.header.hasHotspot) {
            object["hotspot"] = {{"x", r.header.xHot}, {"y", r.header.yHot}};
        } else {
            object["hotspot"] = nullptr;
        }
    }
    // File names and identifiers are bytes; what is no UTF-8 is shown as U+FFFD.
    std::printf("%s\n", object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

}  // namespace

int runInfo(const FilterLibrary& filter, const std::vector<std::string>& files, bool json)
{
    int status = 0;
    for (const std::string& file : files) {
        const std::string shown = shownInput(file);
        FileReport report;
        examine(filter, file, shown, &report);
        const bool failed = report.result != FLT_SUCCESS || !report.message.empty();
        if (failed) {
            status = 1;
            if (report.result != FLT_SUCCESS) {
                std::fprintf(stderr, "%s: %s\n", kToolName, shownEscaped(report.refusal).c_str());
            } else {
                reportError(shown, report.message);
            }
        }
        if (json) {
            printJson(shown, report, failed);
        } else if (!failed) {
            printText(shown, report);
        }
    }
    return status;
}
