// xbmtool convert --to FORMAT -o DIR FILE...: many files in one process, on all cores.
//
// Each file is converted exactly as "xbmtool convert FILE DIR/NAME.FORMAT" would convert it (the
// same output component, staging and renaming, so the same bytes and the same messages), on a
// pool of threads that take the files in turn. The filter keeps no state between calls and the
// stand-in kernel serves several threads at once. Each conversion's messages are gathered and
// printed in the order of the files, so that a batch reports the same way however the threads
// were scheduled; a progress line on a terminal tells how far a long batch has come.
#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <string>
#include <thread>
#include <vector>

#include "output/file_io.h"
#include "output/interrupt_cleanup.h"
#include "output/staged_files.h"
#include "cli/tool_messages.h"

#if defined(_WIN32)
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#endif
#endif

namespace {

struct Conversion {
    ConvertOptions options;
    std::string messages;  // what the conversion said, printed when its turn comes
    int status = 0;
    bool outOfMemory = false;
    bool done = false;  // under Batch::lock
};

struct Batch {
    std::vector<Conversion> conversions;
    std::atomic<size_t> next{0};
    std::mutex lock;
    std::condition_variable finished;
};

std::string baseNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// DIR/NAME.FORMAT, NAME being the input's file name without its extension.
std::string outputPathFor(const std::string& input, const std::string& directory,
                          const std::string& format)
{
    std::string name = baseNameOf(input);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    const char last = directory.back();
    const bool separated = last == '/' || last == '\\';
#if defined(_WIN32)
    const char* separator = separated ? "" : "\\";
#else
    const char* separator = separated ? "" : "/";
#endif
    return directory + separator + name + "." + format;
}

std::string lowerCase(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

#if !defined(_WIN32)
// Whether names in the directory at path differ in case only for the same file: a directory with
// the case-folding attribute (ext4, f2fs, tmpfs), or a file system that folds case throughout.
bool foldsCase(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    bool folds = false;
#if defined(__linux__)
    struct statfs fs {};
    if (fstatfs(fd, &fs) == 0) {
        const unsigned long type = static_cast<unsigned long>(fs.f_type);
        folds = type == MSDOS_SUPER_MAGIC || type == 0x2011BAB0ul /* exfat */ ||
                type == 0x7366746eul /* ntfs3 */;
    }
    int flags = 0;
    if (!folds && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) folds = (flags & FS_CASEFOLD_FL) != 0;
#endif
    ::close(fd);
    return folds;
}
#endif

// What an output path names, so that two that write one file are told as the same: the device
// and inode of a file that exists (also through a link, "..", or another case of its name), else
// the path with its directory resolved and a dangling link followed, in lower case where the
// directory does not tell case apart (always on Windows, where only what exists is told by more).
std::string outputIdentity(const std::string& path)
{
#if defined(_WIN32)
    const HANDLE h = CreateFileW(nativePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                 FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info;
        const bool known = GetFileInformationByHandle(h, &info) != 0;
        CloseHandle(h);
        if (known) {
            return "file " + std::to_string(info.dwVolumeSerialNumber) + ":" +
                   std::to_string(info.nFileIndexHigh) + ":" + std::to_string(info.nFileIndexLow);
        }
    }
    wchar_t full[4096];
    const DWORD n = GetFullPathNameW(nativePath(path).c_str(), 4096, full, nullptr);
    return "path " + lowerCase(n > 0 && n < 4096 ? utf8FromNative(full) : path);
#else
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        return "file " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
    }
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        const size_t slash = at.find_last_of('/');
        const std::string directory = slash == std::string::npos ? "." : at.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? at : at.substr(slash + 1);
        char link[4096];
        const ssize_t n = readlink(at.c_str(), link, sizeof link - 1);
        if (n > 0) {
            link[n] = '\0';
            at = link[0] == '/' ? std::string(link) : directory + link;
            continue;
        }
        char resolved[PATH_MAX];
        if (realpath(directory.c_str(), resolved) == nullptr) return "path " + at;
        const std::string full = std::string(resolved) + "/" + name;
        return "path " + (foldsCase(resolved) ? lowerCase(full) : full);
    }
    return "path " + at;
#endif
}

// False, with the reason printed, when DIR is no directory that outputs can go into.
bool checkDirectory(const std::string& directory)
{
#if defined(_WIN32)
    struct _stat64 status;
    const bool found = _wstat64(nativePath(directory).c_str(), &status) == 0;
    const bool isDirectory = found && (status.st_mode & _S_IFMT) == _S_IFDIR;
#else
    struct stat status;
    const bool found = stat(directory.c_str(), &status) == 0;
    const bool isDirectory = found && S_ISDIR(status.st_mode);
#endif
    if (!found) {
        reportError(directory, withReason("cannot write into the directory", errno));
        return false;
    }
    if (!isDirectory) {
        reportError(directory, withReason("cannot write into the directory", ENOTDIR));
        return false;
    }
    return true;
}

// Inputs whose outputs would be the same file are all refused: whichever came last would silently
// replace the others' result.
void refuseCollisions(Batch& batch)
{
    std::map<std::string, std::vector<size_t>> byOutput;
    for (size_t i = 0; i < batch.conversions.size(); ++i) {
        byOutput[outputIdentity(batch.conversions[i].options.output)].push_back(i);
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

void work(const FilterLibrary& filter, Batch& batch)
{
    // One staging directory per thread for all its files staged by name (XBM, or PBM and PNG
    // where no unnamed file can be made): making and removing one for every file costs more
    // than converting an icon.
    beginStagingReuse();
    for (;;) {
        const size_t i = batch.next.fetch_add(1);
        if (i >= batch.conversions.size()) break;
        Conversion& c = batch.conversions[i];
        if (c.done) continue;  // refused before the start
        captureMessages(&c.messages);
        int status = 1;
        // Memory that cannot be had fails this file only; what it staged goes with the exception.
        // The message needs memory too: where even that fails, the printing thread says it.
        try {
            status = runConvert(filter, c.options);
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
        {
            std::lock_guard<std::mutex> held(batch.lock);
            c.status = status;
            c.done = true;
        }
        batch.finished.notify_one();
    }
    endStagingReuse();
}

// Each conversion takes its buffers (the kernel's 1 MiB read window among them) and gives them
// back. With the C library's defaults, a buffer that size is mapped and unmapped for every file
// and a thread's heap shrinks and grows again around it, and each of those changes to the
// process's memory map stops every other thread's page faults, which the reading of each file's
// text takes: on 15 threads that waiting held a batch back more than its work. Memory given
// back stays in the threads' heaps for the next file instead.
void keepFreedMemory()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TOP_PAD, 4 * 1024 * 1024);  // a thread's heap grows once, not a page at a time
#endif
}

bool standardErrorIsTerminal()
{
#if defined(_WIN32)
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(2) != 0;
#endif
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
    for (size_t i = 0; i < inputs.size(); ++i) {
        Conversion& c = batch.conversions[i];
        c.options = options;
        c.options.input = inputs[i];
        c.options.output = outputPathFor(inputs[i], directory, options.toFormat);
    }
    refuseCollisions(batch);

    const size_t threadCount = std::min<size_t>(static_cast<size_t>(jobs), inputs.size());
    keepFreedMemory();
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
                threads.emplace_back([&filter, &batch] { work(filter, batch); });
            } catch (const std::system_error&) {
                break;
            } catch (const std::bad_alloc&) {
                break;
            }
        }
    }
    // Not one: this thread converts them itself.
    if (threads.empty()) work(filter, batch);

    const auto start = std::chrono::steady_clock::now();
    ProgressLine progress(inputs.size());
    size_t printed = 0, converted = 0, failed = 0;
    while (printed < inputs.size()) {
        std::vector<Conversion*> ready;
        {
            std::unique_lock<std::mutex> held(batch.lock);
            batch.finished.wait_for(held, std::chrono::milliseconds(100), [&] {
                return batch.conversions[printed].done;
            });
            for (size_t i = printed; i < inputs.size() && batch.conversions[i].done; ++i) {
                ready.push_back(&batch.conversions[i]);
            }
        }
        bool erased = false;
        for (Conversion* c : ready) {
            if (!c->messages.empty()) {
                if (!erased) progress.erase();
                erased = true;
                std::fputs(c->messages.c_str(), stderr);
            } else if (c->outOfMemory) {
                std::fprintf(stderr, "%s: %s: out of memory\n", kToolName, c->options.input.c_str());
            }
            (c->status == 0 ? converted : failed) += 1;
        }
        printed += ready.size();
        if (printed < inputs.size()) {
            progress.show(converted, failed, std::chrono::steady_clock::now() - start);
        }
    }
    progress.summary(converted, failed, std::chrono::steady_clock::now() - start);
    for (std::thread& thread : threads) thread.join();
    return failed == 0 ? 0 : 1;
}
