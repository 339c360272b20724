// xbmtool convert --to FORMAT -o DIR FILE...: many files in one process, on all cores.
//
// Each file is converted exactly as "xbmtool convert FILE DIR/NAME.FORMAT" would convert it (the
// same output component, staging and renaming, so the same bytes and the same messages), on a
// pool of threads that take the files in turn. The filter keeps no state between calls and the
// stand-in kernel serves several threads at once. Each conversion's messages are gathered and
// printed in the order of the files, so that a batch reports the same way however the threads
// were scheduled; a progress line on a terminal tells how far a long batch has come.
//
// A limit ends one file, never the batch: a worker whose file fails for memory or descriptors
// (ENOMEM, EMFILE, ENFILE, or memory that the tool could not have) while other workers are at
// work hands the file back and stops, so that the batch goes on with fewer threads (down to one)
// and the file is converted again by one that is left. Only a file that fails so with no other
// worker at work for all of its conversion is reported failed.
#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <new>
#include <shared_mutex>
#include <system_error>
#include <string>
#include <thread>
#include <vector>

#include "base/messages.h"
#include "base/paths.h"
#include "filter_host/refusal_text.h"
#include "base/user_locale.h"
#include "host/result_codes.h"
#include "os/batch_memory.h"
#include "os/file_io.h"
#include "os/interrupt_cleanup.h"
#include "os/os_files.h"
#include "files/staged_output.h"
#include "verbs/verbs.h"

namespace {

struct Conversion {
    ConvertOptions options;
    std::string messages;  // what the conversion said, printed when its turn comes
    std::string identity;  // what its output is on the system (outputIdentity)
    int status = 0;
    bool outOfMemory = false;
    bool done = false;  // under Batch::lock
};

struct Batch {
    std::vector<Conversion> conversions;
    std::atomic<size_t> nextIdentity{0};
    // The output directories as the first thread resolved them, which the others start from.
    std::mutex directoriesLock;
    ResolvedDirectories directories;  // under directoriesLock
    std::atomic<size_t> next{0};
    std::mutex lock;
    std::condition_variable finished;
    size_t ready = 0;  // under lock: the workers that have made their heap and done their share
    std::condition_variable allReady;
    size_t working = 0;         // under lock: the workers that still take files
    std::vector<size_t> again;  // under lock: files handed back to be converted again
    // Under lock: the workers that stopped for a limit, joined by the thread that started the
    // batch as they stop, so that their stacks are given back for the workers left.
    std::vector<size_t> stopped;
    // Held by the thread that started the batch while it makes the threads, and until the
    // collisions are refused: the workers pass each all at once, where a condition would wake
    // them one after the other.
    std::shared_mutex making;
    std::shared_mutex gate;
};

// DIR/NAME.FORMAT, NAME being the input's file name without its extension.
std::string outputPathFor(const std::string& input, const std::string& directory,
                          const std::string& format)
{
    const char last = directory.back();
    const bool separated = last == '/' || last == '\\';
    return directory + (separated ? "" : kPathSeparator) + stemOf(input) + "." + format;
}

// False, with the reason printed, when DIR is no directory that outputs can go into.
bool checkDirectory(const std::string& directory)
{
    bool isDirectory = false;
    const bool found = lookAtPath(directory, &isDirectory);
    if (found && isDirectory) return true;
    reportError(directory, withReason("cannot write into the directory", found ? ENOTDIR : errno));
    return false;
}

// Each thread resolves what the outputs of its share are on the system (two system calls a file,
// which on one thread kept all the others from starting), taking them in turn as the files. The
// directory that they go into is resolved once, by the first thread, for all: whether it folds
// case is asked of the directory itself, in an empty one by making a directory in it and removing
// it again, which on 15 threads at once held the directory's lock against the others' lookups
// and waited 15 times for the file system to discard the removed directory's block.
void identifyOutputs(Batch& batch)
{
    ResolvedDirectories directories;
    bool started = false;
    for (;;) {
        const size_t i = batch.nextIdentity.fetch_add(1);
        if (i >= batch.conversions.size()) break;
        Conversion& c = batch.conversions[i];
        // Memory that cannot be had fails this file only, as its conversion would.
        try {
            if (!started) {
                std::lock_guard<std::mutex> held(batch.directoriesLock);
                if (batch.directories.empty()) {
                    c.identity = outputIdentity(c.options.output, &batch.directories);
                }
                directories = batch.directories;
                started = true;
                if (!c.identity.empty()) continue;
            }
            c.identity = outputIdentity(c.options.output, &directories);
        } catch (const std::bad_alloc&) {
            c.outOfMemory = true;
        }
    }
}

// Inputs whose outputs would be the same file are all refused: whichever came last would silently
// replace the others' result. Done once every output is identified and before any is written.
void refuseCollisions(Batch& batch)
{
    std::map<std::string, std::vector<size_t>> byOutput;
    ResolvedDirectories directories;
    for (size_t i = 0; i < batch.conversions.size(); ++i) {
        Conversion& c = batch.conversions[i];
        if (c.outOfMemory) {
            // Tried again while every worker waits: alone, with the memory they do not take.
            try {
                c.identity = outputIdentity(c.options.output, &directories);
                c.outOfMemory = false;
            } catch (const std::bad_alloc&) {
            }
        }
        if (c.outOfMemory) {
            c.status = 1;
            c.done = true;
            continue;
        }
        byOutput[c.identity].push_back(i);
    }
    for (const auto& entry : byOutput) {
        const std::vector<size_t>& group = entry.second;
        if (group.size() < 2) continue;
        for (size_t i : group) {
            Conversion& c = batch.conversions[i];
            const size_t other = group[i == group[0] ? 1 : 0];
            captureMessages(&c.messages);
            reportError(c.options.input, "not converted: " + batch.conversions[other].options.input +
                                             " would be written to " + c.options.output + " too");
            captureMessages(nullptr);
            c.status = 1;
            c.done = true;
        }
    }
}

// A worker makes its heap and waits for the other threads to be made: a new thread may start on
// the CPU of the thread that makes them, which then waits for the CPU while the new one works.
// Then it identifies its share of the outputs and waits while the thread that started the batch
// refuses the collisions: no file is written before. Every change to the process's memory map
// that the threads' start makes is done by then; while files are read, another one would hold
// up every thread's first touch of its buffers.
void waitForCheck(Batch& batch)
{
    makeThreadHeap();
    { std::shared_lock<std::shared_mutex> passed(batch.making); }
    identifyOutputs(batch);
    {
        std::lock_guard<std::mutex> held(batch.lock);
        ++batch.ready;
    }
    batch.allReady.notify_one();
    std::shared_lock<std::shared_mutex> passed(batch.gate);
}

// Whether a failed conversion failed for a limit that fewer workers may not meet: memory or
// descriptors, as its messages say. An input or an output that is no regular file (a FIFO, a
// device) may have given or taken part of its bytes already: it is never converted twice.
bool failedForLimit(const Conversion& c)
{
    if (c.status == 0) return false;
    bool isDirectory = false, isRegular = false;
    if (!lookAtPath(c.options.input, &isDirectory, &isRegular) || !isRegular) return false;
    if (lookAtPath(c.options.output, &isDirectory, &isRegular) && !isRegular) return false;
    if (c.outOfMemory) return true;
    // The reasons end a message's line, or stand in front of the filter's code (--verbose).
    const std::string reasons[] = {
        systemErrorText(ENOMEM), systemErrorText(EMFILE), systemErrorText(ENFILE),
        "out of memory",  // the tool's own words, also the filter's for FLT_ERR_NO_MEMORY
        describeResult(FLT_ERR_BUFFER_ALLOC).sentence,
    };
    for (const std::string& words : reasons) {
        const std::string reason = ": " + words;
        for (size_t at = c.messages.find(reason); at != std::string::npos;
             at = c.messages.find(reason, at + 1)) {
            const size_t end = at + reason.size();
            if (end >= c.messages.size() || c.messages[end] == '\n' || c.messages[end] == ':') {
                return true;
            }
        }
    }
    return false;
}

// The next file for a worker: one handed back first, else the next in turn; false when none is
// left, and the worker stops. *alone: no other worker is at work.
bool takeFile(Batch& batch, size_t* index, bool* alone)
{
    std::lock_guard<std::mutex> held(batch.lock);
    if (!batch.again.empty()) {
        *index = batch.again.back();
        batch.again.pop_back();
    } else {
        *index = batch.next.fetch_add(1);
        if (*index >= batch.conversions.size()) {
            --batch.working;
            return false;
        }
    }
    *alone = batch.working == 1;
    return true;
}

void work(const FilterLibrary& filter, Batch& batch, size_t worker)
{
    // One staging directory per thread for all its files staged by name (where the file system
    // makes no unnamed files): making and removing one for every file costs more than
    // converting an icon.
    std::optional<StagingDirectory> staging;
    staging.emplace();
    waitForCheck(batch);
    size_t i = 0;
    bool alone = false;
    while (takeFile(batch, &i, &alone)) {
        Conversion& c = batch.conversions[i];
        if (c.done) continue;  // refused before the start, or not identified
        for (;;) {
            c.messages.clear();
            c.outOfMemory = false;
            captureMessages(&c.messages);
            c.options.staging = &*staging;
            c.status = 1;
            // Memory that cannot be had fails this file only; what it staged goes with the
            // exception. The message needs memory too: where even that fails, the printing thread
            // says it.
            try {
                c.status = runConvert(filter, c.options);
            } catch (const std::bad_alloc&) {
                c.outOfMemory = true;
            }
            if (c.outOfMemory) {
                try {
                    reportError(c.options.input, "out of memory");
                } catch (const std::bad_alloc&) {
                }
            }
            captureMessages(nullptr);
            bool limited = false;
            try {
                limited = !alone && failedForLimit(c);
            } catch (const std::bad_alloc&) {
                limited = true;
            }
            if (limited) {
                // Its descriptors are given back before the others may be told to be alone.
                staging.reset();
                staging.emplace();
            }
            std::unique_lock<std::mutex> held(batch.lock);
            if (limited && batch.working > 1) {
                // Others are at work: the file goes back to them, and this worker stops.
                batch.again.push_back(i);
                batch.stopped.push_back(worker);
                --batch.working;
                held.unlock();
                batch.finished.notify_one();
                return;
            }
            if (limited) {
                // The others stopped meanwhile: this worker is alone now, and tries once more.
                alone = true;
                continue;
            }
            c.done = true;
            held.unlock();
            batch.finished.notify_one();
            break;
        }
    }
}

// "2000 converted, 3 failed, 0.32 s".
std::string summaryOf(size_t converted, size_t failed, std::chrono::steady_clock::duration elapsed)
{
    char text[120];
    std::snprintf(text, sizeof text, "%zu converted, %zu failed, %.2f s", converted, failed,
                  std::chrono::duration<double>(elapsed).count());
    return text;
}

// The line "xbmtool: 812 of 2000 converted, 3 failed", drawn over itself on a terminal at most
// every kRedraw, and the summary that replaces it at the end; on an interruption the summary as
// of the last redraw, written by the handler.
class ProgressLine {
public:
    explicit ProgressLine(size_t total) : total_(total), enabled_(standardErrorIsTerminal()) {}
    ~ProgressLine() { setInterruptNote({}); }
    // Shown once the batch has taken longer than a moment; a short one prints nothing.
    void show(size_t converted, size_t failed, std::chrono::steady_clock::duration elapsed)
    {
        if (!enabled_) return;
        setInterruptNote("\r" + std::string(width_, ' ') + "\r" + kToolName + ": " +
                         summaryOf(converted, failed, elapsed) + ", interrupted\n");
        if (elapsed < std::chrono::milliseconds(500)) return;
        if (width_ != 0 && elapsed - drawn_ < kRedraw) return;
        drawn_ = elapsed;
        char text[160];
        std::snprintf(text, sizeof text, "%s: %zu of %zu converted, %zu failed", kToolName,
                      converted, total_, failed);
        std::fprintf(stderr, "\r%s", text);
        std::fflush(stderr);
        width_ = std::string(text).size();
    }
    // On a terminal: "xbmtool: 2000 converted, 3 failed, 0.32 s".
    void summary(size_t converted, size_t failed, std::chrono::steady_clock::duration elapsed)
    {
        erase();
        if (!enabled_) return;
        std::fprintf(stderr, "%s: %s\n", kToolName, summaryOf(converted, failed, elapsed).c_str());
    }
    void erase()
    {
        if (width_ == 0) return;
        std::fprintf(stderr, "\r%s\r", std::string(width_, ' ').c_str());
        std::fflush(stderr);
        width_ = 0;
    }

private:
    static constexpr std::chrono::milliseconds kRedraw{250};
    size_t total_;
    bool enabled_;
    size_t width_ = 0;
    std::chrono::steady_clock::duration drawn_{};
};

}  // namespace

int runConvertBatch(const FilterLibrary& filter, const ConvertOptions& options,
                    const std::vector<std::string>& inputs, const std::string& directory,
                    int jobs)
{
    if (!checkDirectory(directory)) return 1;
    Batch batch;
    batch.conversions.resize(inputs.size());
    // A worker that hands a file back needs no memory.
    batch.again.reserve(inputs.size());
    batch.stopped.reserve(std::min<size_t>(static_cast<size_t>(jobs), inputs.size()));
    for (size_t i = 0; i < inputs.size(); ++i) {
        Conversion& c = batch.conversions[i];
        c.options = options;
        c.options.input = inputs[i];
        c.options.output = outputPathFor(inputs[i], directory, options.toFormat);
    }

    // Taken before the threads start: where none can be made, this thread converts every file
    // before it reaches the progress line, and the summary's time counts them all the same.
    const auto start = std::chrono::steady_clock::now();
    const size_t threadCount = std::min<size_t>(static_cast<size_t>(jobs), inputs.size());
    keepFreedMemory();
    std::unique_lock<std::shared_mutex> making(batch.making);
    std::unique_lock<std::shared_mutex> gate(batch.gate);
    std::vector<std::thread> threads;
    {
        // The workers start with the interrupt signals held back: the handler runs on this
        // thread, which only waits and prints, never in the middle of a worker's files.
        HandlerOnThisThreadOnly handler;
        installInterruptCleanup();
        // A thread that cannot be made (no memory for its stack, a limit on processes) leaves
        // the batch to the threads it has.
        for (size_t t = 0; t < threadCount; ++t) {
            try {
                threads.emplace_back([&filter, &batch, t] { work(filter, batch, t); });
            } catch (const std::system_error&) {
                break;
            } catch (const std::bad_alloc&) {
                break;
            }
        }
    }
    // Then all identify the outputs.
    making.unlock();
    identifyOutputs(batch);
    {
        std::unique_lock<std::mutex> held(batch.lock);
        batch.allReady.wait(held, [&] { return batch.ready == threads.size(); });
        batch.working = threads.empty() ? 1 : threads.size();
        // The workers wait for this check whatever happens: without the memory for it, no file
        // can be known to be alone in its output, and none is written.
        try {
            refuseCollisions(batch);
        } catch (const std::bad_alloc&) {
            captureMessages(nullptr);
            for (Conversion& c : batch.conversions) {
                if (c.done) continue;
                c.messages.clear();
                c.outOfMemory = true;
                c.status = 1;
                c.done = true;
            }
        }
    }
    gate.unlock();
    // Not one: this thread converts them itself.
    if (threads.empty()) work(filter, batch, 0);

    ProgressLine progress(inputs.size());
    std::vector<size_t> stopped;
    stopped.reserve(threads.size());
    size_t printed = 0, converted = 0, failed = 0;
    while (printed < inputs.size()) {
        std::vector<Conversion*> ready;
        stopped.clear();
        {
            std::unique_lock<std::mutex> held(batch.lock);
            batch.finished.wait_for(held, std::chrono::milliseconds(100), [&] {
                return batch.conversions[printed].done || !batch.stopped.empty();
            });
            for (size_t i = printed; i < inputs.size() && batch.conversions[i].done; ++i) {
                ready.push_back(&batch.conversions[i]);
            }
            // Within the capacities reserved: each worker stops once.
            stopped.insert(stopped.end(), batch.stopped.begin(), batch.stopped.end());
            batch.stopped.clear();
        }
        for (const size_t t : stopped) threads[t].join();
        bool erased = false;
        for (Conversion* c : ready) {
            if (!c->messages.empty()) {
                if (!erased) progress.erase();
                erased = true;
                std::fputs(c->messages.c_str(), stderr);
            } else if (c->outOfMemory) {
                std::fprintf(stderr, "%s: %s: out of memory\n", kToolName,
                             shownEscaped(c->options.input).c_str());
            }
            (c->status == 0 ? converted : failed) += 1;
        }
        printed += ready.size();
        if (printed < inputs.size()) {
            progress.show(converted, failed, std::chrono::steady_clock::now() - start);
        }
    }
    progress.summary(converted, failed, std::chrono::steady_clock::now() - start);
    for (std::thread& thread : threads) {
        if (thread.joinable()) thread.join();
    }
    return failed == 0 ? 0 : 1;
}
