// xbmtool show: the picture drawn in the terminal. Like a conversion from XBM it streams, each
// row that fltLoad delivers drawn as it arrives.
#include <cstdio>

#include "pictures/inverted_rows.h"
#include "output/staged_input.h"
#include "pictures/terminal_view.h"
#include "cli/tool_messages.h"
#include "verbs/verbs.h"
#include "filter_host/xbm_loader.h"

int runShow(const FilterLibrary& filter, const std::string& file, int columns, bool invert)
{
    std::string error;
    StagedInput input;
    const std::string shown = shownInput(file);
    if (!input.open(file, &error)) {
        reportError(shown, error);
        return 1;
    }
    // A reader that stops early (head) leaves a broken pipe: the write fails and the staged input
    // is removed on the way out, as on any failure.
    installInterruptCleanup();
    TerminalView view(stdout, columns > 0 ? columns : terminalColumns());
    InvertedRows inverted(view);
    return loadXbm(filter, shown, input.path(), invert ? inverted : static_cast<RowSink&>(view));
}
