#include "filter_host/refusal_text.h"

#include "Common/Tools/xbm_text.h"
#include "base/paths.h"
#include "host/host_kernel.h"
#include "host/result_codes.h"
#include "pictures/format_sniffer.h"
#include "pictures/picture_formats.h"

namespace {

// The name and the sentence come from the one table of the codes, so that they cannot drift
// from the value.
const char* resultName(int32_t code)
{
    switch (code) {
#define XBMTOOL_NAME_CASE(name, value, meaning, sentence) \
    case value: return #name;
        FLT_RESULT_CODES(XBMTOOL_NAME_CASE)
#undef XBMTOOL_NAME_CASE
    default: return "unknown";
    }
}

const char* sentenceOf(int32_t code)
{
    switch (code) {
#define XBMTOOL_SENTENCE_CASE(name, value, meaning, sentence) \
    case value: return sentence;
        FLT_RESULT_CODES(XBMTOOL_SENTENCE_CASE)
#undef XBMTOOL_SENTENCE_CASE
    default: return "the filter failed";
    }
}

struct Cause {
    std::string words;
    bool whatFileIs = false;  // the words follow "FILE is ": "a PBM picture, not XBM"
};

// The one cause of a refusal of the file at path: what it is when it opens as another picture
// format, else what the codec's diagnosis finds in its text.
Cause causeOf(const std::string& path, int32_t code)
{
    Cause cause;
    if (code != FLT_ERR_BAD_FORMAT && code != FLT_ERR_BAD_TEXT) return cause;
    const std::string sniffed = sniffFileFormat(path);
    const PictureFormat* format = sniffed.empty() ? nullptr : formatNamed(sniffed);
    if (format != nullptr && sniffed != kFilterFormat) {
        cause.words = std::string("a ") + format->description + " picture, not XBM";
        cause.whatFileIs = true;
        return cause;
    }
    const std::u16string hostName = hostPath(path);
    const HostFile handle = hostOpen(hostName.c_str(), HOST_OPEN_READ_ONLY, HOST_PERMISSION_READ);
    if (handle == HOST_FILE_INVALID) return cause;
    char words[256];
    diagnoseXbmText(handle, words, sizeof words, &cause.whatFileIs);
    hostClose(handle);
    cause.words = words;
    return cause;
}

}  // namespace

ResultText describeResult(int32_t code)
{
    return {resultName(code), sentenceOf(code)};
}

std::string failureText(int32_t code, const std::string& reason, bool withCode)
{
    const ResultText text = describeResult(code);
    std::string out = text.sentence;
    if (!reason.empty()) out += ": " + reason;
    if (!withCode) return out;
    return out + ": " + text.name + " (code " + std::to_string(code) + ")";
}

std::string moduleFailureText(const std::string& file, const std::string& path, int32_t code,
                              const std::string& reason, bool withCode, std::string* words)
{
    // The cause is looked for once: it reads the file.
    const Cause cause = causeOf(path, code);
    const std::string said = cause.whatFileIs ? file + " is " + cause.words : cause.words;
    if (words != nullptr) *words = cause.words.empty() ? std::string(describeResult(code).sentence) : said;
    if (cause.words.empty()) return file + ": " + failureText(code, reason, withCode);
    const std::string codeText = withCode ? ": " + std::string(describeResult(code).name) +
                                                " (code " + std::to_string(code) + ")"
                                          : std::string();
    return (cause.whatFileIs ? said : file + ": " + said) + codeText;
}
