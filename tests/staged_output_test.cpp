// The reference host's output (StagedOutput), for its own writers and the filter: the result
// appears under the target's name only at commit, whole, with the old file's mode or 0666 less
// the umask; without a commit the directory is left as it was. Also when the name is taken while
// the output is written: a commit replaces what took it, no commit leaves it alone. And for both
// writers, the target is what was found when the output opened: a directory renamed and replaced
// by a link meanwhile takes nothing through the link. A staging directory handed to several
// outputs serves them all and goes with its end; where unnamed files can be made, none is made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"
#include "xbmtool/os/file_io.h"
#include "xbmtool/files/staged_output.h"

#if !defined(_WIN32)
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "xbmtool/os/os_files_posix.h"
#endif
#if defined(__linux__)
#include <sys/mount.h>
#endif

namespace {

namespace fs = std::filesystem;

struct Case {
    const char* name;
    const char* old;        // the target's bytes before, nullptr for no target
    bool takenMeanwhile;    // another file takes the name while the output is written
    bool commit;
    const char* want;       // the target's bytes afterwards, nullptr for none
};

const Case kCases[] = {
    {"new name", nullptr, false, true, "result"},
    {"over an old file", "old", false, true, "result"},
    {"name taken meanwhile", nullptr, true, true, "result"},
    {"new name, no commit", nullptr, false, false, nullptr},
    {"old file, no commit", "old", false, false, "old"},
    {"name taken meanwhile, no commit", nullptr, true, false, "other"},
};

std::set<std::string> namesIn(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

void put(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

class StagedOutputTest : public xbmtest::ScratchDirectoryTest {
protected:
    void TearDown() override
    {
#if defined(__linux__)
        if (!mounted_.empty()) umount2(mounted_.c_str(), MNT_DETACH);
#endif
        xbmtest::ScratchDirectoryTest::TearDown();
    }

    // A directory in which outputs are staged by name, beside dir_: on Linux a FUSE mount
    // (bindfs), which makes no unnamed files, as vfat, NFS and most FUSE file systems make none;
    // elsewhere the system stages by name anyway. Empty path when it cannot be had (it needs root
    // and bindfs): the caller skips, and under CI=true fails.
    fs::path stagedByName()
    {
#if defined(__linux__)
        if (!mounted_.empty()) return mounted_;
        const fs::path source = dir_ / "fuse-src", at = dir_ / "fuse";
        fs::create_directories(source);
        fs::create_directories(at);
        // hard_remove: a removed open file goes at once, as on a disk, rather than to a hidden
        // name that would keep its directory from going.
        const std::string command = "bindfs -o hard_remove '" + source.string() + "' '" +
                                    at.string() + "' 2>/dev/null";
        if (geteuid() != 0 || std::system(command.c_str()) != 0) return {};
        mounted_ = at;
        return at;
#else
        return dir_;
#endif
    }

    fs::path mounted_;
};

// Skips, or under CI=true fails, where no directory that stages by name can be had.
#define REQUIRE_STAGED_BY_NAME(dir)                                                          \
    do {                                                                                     \
        if ((dir).empty()) {                                                                 \
            const char* ci = std::getenv("CI");                                              \
            if (ci != nullptr && std::string(ci) == "true") {                                \
                FAIL() << "have no FUSE mount (root and bindfs): required under CI=true";  \
            }                                                                                \
            GTEST_SKIP() << "no FUSE mount (root and bindfs): staging by name left out";     \
        }                                                                                    \
    } while (false)


TEST_F(StagedOutputTest, ResultTakesTheNameWholeAtCommitOnly)
{
    const fs::path target = dir_ / "out.pbm";
    for (const OutputWriter writer : {OutputWriter::Stream, OutputWriter::Filter})
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(writer == OutputWriter::Stream ? "tool's writer, " : "filter, ") +
                     c.name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        if (c.old != nullptr) {
            put(target, c.old);
            fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write |
                                        fs::perms::group_read);
        }
        const std::set<std::string> before = namesIn(dir_);
        std::string error;
        {
            StagedOutput output(writer);
            ASSERT_TRUE(output.open(target.string(), "out.pbm", &error)) << error;
            const int fd = openForWriting(output.path(), output.descriptor());
            ASSERT_GE(fd, 0) << "have errno " << errno;
            EXPECT_TRUE(writeFully(fd, "result", 6));
            EXPECT_TRUE(closeWritten(fd));
#if defined(__linux__)
            // An unnamed file: nothing in the directory while it is written.
            EXPECT_EQ(namesIn(dir_), before);
#endif
            if (c.takenMeanwhile) put(target, "other");
            if (c.commit) {
                EXPECT_TRUE(output.commit(&error)) << error;
            }
        }
        const std::set<std::string> names =
            c.want != nullptr ? std::set<std::string>{"out.pbm"} : std::set<std::string>{};
        EXPECT_EQ(namesIn(dir_), names);
        if (c.want != nullptr) {
            EXPECT_EQ(xbmtest::fileBytes(target), c.want);
        }
#if !defined(_WIN32)
        if (c.commit) {
            const mode_t mask = umask(0);
            umask(mask);
            struct stat info {};
            ASSERT_EQ(stat(target.c_str(), &info), 0);
            const unsigned mode = c.old != nullptr ? 0640u : 0666u & ~static_cast<unsigned>(mask);
            EXPECT_EQ(info.st_mode & 07777u, mode) << std::oct << "have " << (info.st_mode & 07777u);
        }
#endif
    }
}
// A batch's thread hands one staging directory to all its outputs: the outputs staged by name
// (where no unnamed file can be made) share one private directory beside the target, which stays
// between them and goes with the StagingDirectory; an output given none removes its own at once.
// Where unnamed files can be made, the filter's outputs make no directory at all.
TEST_F(StagedOutputTest, StagingDirectoryIsSharedAndRemovedAtItsEnd)
{
    const auto stage = [&](const fs::path& dir, const char* name, StagingDirectory* kept) {
        std::string error;
        StagedOutput output(OutputWriter::Filter, kept);
        ASSERT_TRUE(output.open((dir / name).string(), name, &error)) << error;
        const int fd = openForWriting(output.path(), output.descriptor());
        ASSERT_GE(fd, 0) << "have errno " << errno;
        EXPECT_TRUE(writeFully(fd, name, 5));
        EXPECT_TRUE(closeWritten(fd));
        EXPECT_TRUE(output.commit(&error)) << error;
    };
#if defined(__linux__)
    {
        StagingDirectory staging;
        stage(dir_, "u.xbm", &staging);
        stage(dir_, "v.xbm", &staging);
        EXPECT_EQ(namesIn(dir_), (std::set<std::string>{"u.xbm", "v.xbm"}))
            << "want no staging directory where unnamed files can be made";
    }
#endif
    const fs::path dir = stagedByName();
    REQUIRE_STAGED_BY_NAME(dir);
    stage(dir, "a.xbm", nullptr);
    EXPECT_EQ(namesIn(dir), (std::set<std::string>{"a.xbm"}));
    {
        StagingDirectory staging;
        stage(dir, "b.xbm", &staging);
        std::set<std::string> afterFirst = namesIn(dir);
        ASSERT_EQ(afterFirst.size(), 3u) << "have no staging directory kept beside b.xbm";
        stage(dir, "c.xbm", &staging);
        afterFirst.insert("c.xbm");
        EXPECT_EQ(namesIn(dir), afterFirst) << "want the same staging directory for c.xbm";
    }
    EXPECT_EQ(namesIn(dir), (std::set<std::string>{"a.xbm", "b.xbm", "c.xbm"}));
    EXPECT_EQ(xbmtest::fileBytes(dir / "c.xbm"), "c.xbm");
}


#if !defined(_WIN32)
void clearDirectory(const fs::path& dir)
{
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
}

TEST_F(StagedOutputTest, DirectorySwappedForALinkMeanwhileTakesNothing)
{
    struct Swap {
        const char* name;
        OutputWriter writer;
        const char* swapped;  // "target": the target's directory; "staging": the private one
        bool byName;          // in a directory that stages by name
    };
    // The staging directory exists only where outputs are staged by name.
    const fs::path byName = stagedByName();
    const fs::path unnamed = dir_ / "plain";
    const Swap swaps[] = {
        {"tool's writer, target's directory", OutputWriter::Stream, "target", false},
        {"filter, target's directory", OutputWriter::Filter, "target", false},
        {"filter staged by name, target's directory", OutputWriter::Filter, "target", true},
        {"filter staged by name, staging directory", OutputWriter::Filter, "staging", true},
        {"tool's writer staged by name, target's directory", OutputWriter::Stream, "target", true},
        {"tool's writer staged by name, staging directory", OutputWriter::Stream, "staging", true},
    };
    for (const Swap& c : swaps) {
        if (c.byName && byName.empty()) continue;  // told after the cases that can run
        SCOPED_TRACE(c.name);
        const fs::path& root = c.byName ? byName : unnamed;
        fs::create_directories(root);
        clearDirectory(root);
        fs::create_directories(root / "d");
        fs::create_directories(root / "other");
        put(root / "secret", "secret");
        fs::permissions(root / "secret", fs::perms::owner_read | fs::perms::owner_write);
        fs::create_symlink(root / "secret", root / "other" / "out.pbm");
        put(root / "d" / "out.pbm", "old");
        fs::permissions(root / "d" / "out.pbm", fs::perms::owner_all | fs::perms::group_read |
                                                     fs::perms::others_all);
        std::string error;
        StagedOutput output(c.writer);
        ASSERT_TRUE(output.open((root / "d" / "out.pbm").string(), "out.pbm", &error)) << error;
        const int fd = openForWriting(output.path(), output.descriptor());
        ASSERT_GE(fd, 0) << "have errno " << errno;
        EXPECT_TRUE(writeFully(fd, "result", 6));
        EXPECT_TRUE(closeWritten(fd));
        fs::path found = root / "d" / "out.pbm";
        if (std::string(c.swapped) == "target") {
            fs::rename(root / "d", root / "d.old");
            fs::create_directory_symlink(root / "other", root / "d");
            found = root / "d.old" / "out.pbm";
        } else {
            int swapped = 0;
            for (const auto& entry : fs::directory_iterator(root / "d")) {
                const std::string name = entry.path().filename().string();
                if (name.rfind(".xbmtool-", 0) != 0) continue;
                fs::rename(entry.path(), root / "moved");
                fs::create_directory_symlink(root / "other", entry.path());
                ++swapped;
            }
            ASSERT_EQ(swapped, 1) << "want the one staging directory swapped";
        }
        EXPECT_TRUE(output.commit(&error)) << error;
        EXPECT_EQ(xbmtest::fileBytes(found), "result");
        EXPECT_EQ(xbmtest::fileBytes(root / "secret"), "secret");
        struct stat info {};
        ASSERT_EQ(stat(found.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777u, 0747u) << std::oct << "have " << (info.st_mode & 07777u);
        ASSERT_EQ(stat((root / "secret").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777u, 0600u) << std::oct << "have " << (info.st_mode & 07777u);
        EXPECT_TRUE(fs::is_symlink(root / "other" / "out.pbm"));
        EXPECT_EQ(namesIn(root / "other"), std::set<std::string>{"out.pbm"});
    }
    REQUIRE_STAGED_BY_NAME(byName);
}

// With descriptors running out at every step of staging by name (a descriptor limit, as
// ulimit -n sets: 0 to 7 left free), an output either opens and commits or fails, and leaves the
// directory as it was: no private directory made and kept when the next open fails.
TEST_F(StagedOutputTest, RunningOutOfDescriptorsLeavesNothing)
{
    const fs::path dir = stagedByName();
    REQUIRE_STAGED_BY_NAME(dir);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    int opened = 0, failed = 0;
    for (int free = 0; free <= 7; ++free) {
        SCOPED_TRACE("descriptors free: " + std::to_string(free));
        for (const OutputWriter writer : {OutputWriter::Stream, OutputWriter::Filter}) {
            // Every descriptor below the limit taken but the free ones.
            rlimit limited = old;
            limited.rlim_cur = 256;
            ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limited), 0);
            std::vector<int> taken;
            for (int fd; (fd = dup(0)) >= 0;) taken.push_back(fd);
            for (int i = 0; i < free && !taken.empty(); ++i) {
                ::close(taken.back());
                taken.pop_back();
            }
            std::string error;
            bool committed = false;
            {
                StagedOutput output(writer);
                if (output.open((dir / "out.pbm").string(), "out.pbm", &error)) {
                    const int fd = openForWriting(output.path(), output.descriptor());
                    committed = fd >= 0 && writeFully(fd, "result", 6) && closeWritten(fd) &&
                                output.commit(&error);
                }
            }
            for (const int fd : taken) ::close(fd);
            setrlimit(RLIMIT_NOFILE, &old);
            (committed ? opened : failed) += 1;
            const std::set<std::string> want =
                committed ? std::set<std::string>{"out.pbm"} : std::set<std::string>{};
            EXPECT_EQ(namesIn(dir), want) << "have " << namesIn(dir).size() << " names, after '" << error << "'";
            fs::remove(dir / "out.pbm");
        }
    }
    EXPECT_GT(failed, 0) << "want some budgets too small";
    EXPECT_GT(opened, 0) << "want some budgets large enough";
}
#endif

#if defined(O_TMPFILE)
// What stands under a target's waiting name is removed only where it is a leftover of the
// caller's own that no live run holds; the rest is told apart and kept.
TEST_F(StagedOutputTest, WaitingNameIsClearedOnlyWhereItIsALeftover)
{
    struct WaitingCase {
        const char* name;
        const char* kind;  // what is made under the waiting name
        WaitingName want;
        bool kept;
    };
    const WaitingCase cases[] = {
        {"nothing there", "none", WaitingName::Free, false},
        {"a leftover of ours", "file", WaitingName::Free, false},
        {"a leftover of ours that only its owner may write", "write-only", WaitingName::Free, false},
        {"another user's file", "other user", WaitingName::Foreign, true},
        {"a link to a file of ours", "link", WaitingName::Foreign, true},
        {"a FIFO", "fifo", WaitingName::Foreign, true},
        {"a directory", "directory", WaitingName::Foreign, true},
        {"a file of ours linked elsewhere too", "hard link", WaitingName::Foreign, true},
        {"a live run's result, locked", "locked", WaitingName::Held, true},
    };
    const std::string waiting = waitingResultName("out.pbm");
    EXPECT_EQ(waiting, ".xbmtool-b85b533d30ddc374.tmp");
    EXPECT_NE(waitingResultName("out.pbn"), waiting);
    for (const WaitingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = dir_ / "w";
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path at = dir / waiting;
        put(dir / "mine", "mine");
        const std::string kind = c.kind;
        int holder = -1;
        if (kind == "file" || kind == "other user" || kind == "locked" || kind == "write-only") put(at, "result");
        if (kind == "write-only") fs::permissions(at, fs::perms::owner_write);
        if (kind == "other user") {
            if (geteuid() != 0) GTEST_SKIP() << "another user's file needs root";
            ASSERT_EQ(chown(at.c_str(), 65534, 65534), 0);
        }
        if (kind == "link") fs::create_symlink("mine", at);
        if (kind == "fifo") {
            ASSERT_EQ(mkfifo(at.c_str(), 0600), 0);
        }
        if (kind == "directory") fs::create_directory(at);
        if (kind == "hard link") fs::create_hard_link(dir / "mine", at);
        if (kind == "locked") {
            // A descriptor of its own, as another run's: a lock of another open file conflicts.
            holder = ::open(at.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(holder, 0);
            ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
        }
        const int dirFd = ::open(dir.c_str(), kDirectoryOpen);
        ASSERT_GE(dirFd, 0);
        EXPECT_EQ(static_cast<int>(clearWaitingName(dirFd, waiting)), static_cast<int>(c.want));
        ::close(dirFd);
        if (holder >= 0) ::close(holder);
        EXPECT_EQ(fs::exists(fs::symlink_status(at)), c.kept);
        EXPECT_EQ(xbmtest::fileBytes(dir / "mine"), "mine");
    }
}

// The result holds its lock from its own descriptor: what a run killed left is free to clear,
// what a live one holds is not, and its lock goes with its descriptor.
TEST_F(StagedOutputTest, WaitingResultIsHeldWhileItsLockIsOpen)
{
    const int dirFd = ::open(dir_.c_str(), kDirectoryOpen);
    ASSERT_GE(dirFd, 0);
    const int unnamed = openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
    if (unnamed < 0) {
        ::close(dirFd);
        GTEST_SKIP() << "no unnamed files in the scratch directory";
    }
    const int lock = holdWaiting(unnamed);
    ASSERT_GE(lock, 0) << "have errno " << errno;
    const std::string waiting = waitingResultName("out.pbm");
    ASSERT_TRUE(linkUnnamed(unnamed, dirFd, waiting)) << "have errno " << errno;
    ::close(unnamed);
    EXPECT_EQ(static_cast<int>(clearWaitingName(dirFd, waiting)), static_cast<int>(WaitingName::Held));
    EXPECT_TRUE(fs::exists(dir_ / waiting));
    ::close(lock);
    EXPECT_EQ(static_cast<int>(clearWaitingName(dirFd, waiting)), static_cast<int>(WaitingName::Free));
    EXPECT_FALSE(fs::exists(dir_ / waiting));
    ::close(dirFd);
}
#endif

}  // namespace
