// How the verbs report a failure (failure_report.h).
#include "verbs/failure_report.h"

#include "base/messages.h"
#include "filter_host/refusal_text.h"

// reason may be empty: saveInto passes it so when hkLastError() gives 0.
void reportFailure(const std::string& file, int32_t code, const std::string& reason)
{
    sayLine(std::string(kToolName) + ": " + file + ": " +
            failureText(code, reason, verboseMessages()));
}

// loadXbmReported fills reason only for FLT_ERR_FILE_OPEN; any other code comes with it empty.
void reportModuleFailure(const std::string& file, const std::string& path, int32_t code,
                         const std::string& reason)
{
    // No file prefix here, unlike reportFailure: file goes to moduleFailureText along with path.
    sayLine(std::string(kToolName) + ": " +
            moduleFailureText(file, path, code, reason, verboseMessages()));
}
