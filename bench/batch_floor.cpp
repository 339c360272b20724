// xbm_batch_floor: what this machine and its file system let a batch reach, shared with nothing
// of the tool's (bench/batch_scaling.sh).
//
//   xbm_batch_floor scan THREADS ROUNDS
//       each thread scans its own 256 KiB of XBM text ROUNDS times (the hexadecimal digits and
//       commas of a 1024 x 1024 picture, in its cache), all threads at once; prints the mean time
//       of one thread's share, in ms. One thread's figure over THREADS' tells how much slower the
//       same work runs when every core works.
//   xbm_batch_floor new|over DIR THREADS FILES
//       the directory work of a batch's outputs alone, FILES of them on THREADS threads: each an
//       unnamed file (O_TMPFILE) in DIR with 400 bytes written, then linked in by its name
//       f00000.pbm... (new: into an empty DIR), or linked in beside its name and renamed over
//       the old file of that name (over: DIR holds them from a run before). Prints nothing.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t kText = 256 * 1024;

double scanShare(int rounds, unsigned long* sink)
{
    std::vector<unsigned char> text(kText);
    const char pattern[] = " 0x1f,";
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<unsigned char>(pattern[i % 6]);
    const auto start = std::chrono::steady_clock::now();
    unsigned long value = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const unsigned char c : text) {
            if (c >= '0' && c <= '9') {
                value = value * 16 + (c - '0');
            } else if (c >= 'a' && c <= 'f') {
                value = value * 16 + (c - 'a' + 10);
            } else if (c == ',') {
                value ^= value >> 7;
            }
        }
    }
    *sink = value;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

int scan(int threads, int rounds)
{
    std::vector<double> times(static_cast<size_t>(threads));
    std::vector<unsigned long> sinks(static_cast<size_t>(threads));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] { times[t] = scanShare(rounds, &sinks[t]); });
    }
    double sum = 0;
    for (int t = 0; t < threads; ++t) {
        workers[t].join();
        sum += times[t];
    }
    std::printf("%.2f\n", sum / threads);
    return sinks[0] == 1 ? 2 : 0;  // the sums are used
}

int replace(bool over, const char* directory, int threads, int files)
{
    const int dir = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        std::perror(directory);
        return 1;
    }
    static const char content[400] = {'P', '4'};
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        for (int i = next.fetch_add(1); i < files; i = next.fetch_add(1)) {
            const int fd = openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
            char proc[64], name[64], beside[64];
            std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
            std::snprintf(name, sizeof name, "f%05d.pbm", i);
            std::snprintf(beside, sizeof beside, ".floor-%d-%d.tmp", static_cast<int>(getpid()), i);
            bool ok = fd >= 0 && write(fd, content, sizeof content) == sizeof content;
            if (ok && !over) ok = linkat(AT_FDCWD, proc, dir, name, AT_SYMLINK_FOLLOW) == 0;
            if (ok && over) {
                ok = linkat(AT_FDCWD, proc, dir, beside, AT_SYMLINK_FOLLOW) == 0 &&
                     renameat(dir, beside, dir, name) == 0;
            }
            if (fd >= 0) close(fd);
            if (!ok) failed = true;
        }
    };
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) workers.emplace_back(work);
    for (std::thread& worker : workers) worker.join();
    close(dir);
    if (failed) std::fprintf(stderr, "xbm_batch_floor: a file could not be written\n");
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "scan") == 0) {
        return scan(std::atoi(argv[2]), std::atoi(argv[3]));
    }
    if (argc == 5 && (std::strcmp(argv[1], "new") == 0 || std::strcmp(argv[1], "over") == 0)) {
        return replace(std::strcmp(argv[1], "over") == 0, argv[2], std::atoi(argv[3]),
                       std::atoi(argv[4]));
    }
    std::fprintf(stderr,
                 "usage: xbm_batch_floor scan THREADS ROUNDS | new|over DIR THREADS FILES\n");
    return 2;
}
