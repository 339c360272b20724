// The reference host's output for its own writers (StagedOutput, OutputWriter::Stream): the
// result appears under the target's name only at commit, whole, with the old file's mode or 0666
// less the umask; without a commit the directory is left as it was. Also when the name is taken
// while the output is written: a commit replaces what took it, no commit leaves it alone. And for
// both writers, the target is what was found when the output opened: a directory renamed and
// replaced by a link meanwhile takes nothing through the link. A staging directory handed to
// several outputs serves them all and goes with its end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "test_support.h"
#include "xbmtool/output/file_io.h"
#include "xbmtool/output/staged_output.h"

#if !defined(_WIN32)
#include <sys/stat.h>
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

class StagedOutputTest : public xbmtest::ScratchDirectoryTest {};

TEST_F(StagedOutputTest, ResultTakesTheNameWholeAtCommitOnly)
{
    const fs::path target = dir_ / "out.pbm";
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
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
            StagedOutput output(OutputWriter::Stream);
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
// (the filter's) share one private directory beside the target, which stays between them and
// goes with the StagingDirectory; an output given none removes its own at once.
TEST_F(StagedOutputTest, StagingDirectoryIsSharedAndRemovedAtItsEnd)
{
    const auto stage = [&](const char* name, StagingDirectory* kept) {
        std::string error;
        StagedOutput output(OutputWriter::Filter, kept);
        ASSERT_TRUE(output.open((dir_ / name).string(), name, &error)) << error;
        const int fd = openForWriting(output.path(), output.descriptor());
        ASSERT_GE(fd, 0) << "have errno " << errno;
        EXPECT_TRUE(writeFully(fd, name, 5));
        EXPECT_TRUE(closeWritten(fd));
        EXPECT_TRUE(output.commit(&error)) << error;
    };
    stage("a.xbm", nullptr);
    EXPECT_EQ(namesIn(dir_), (std::set<std::string>{"a.xbm"}));
    {
        StagingDirectory staging;
        stage("b.xbm", &staging);
        std::set<std::string> afterFirst = namesIn(dir_);
        ASSERT_EQ(afterFirst.size(), 3u) << "have no staging directory kept beside b.xbm";
        stage("c.xbm", &staging);
        afterFirst.insert("c.xbm");
        EXPECT_EQ(namesIn(dir_), afterFirst) << "want the same staging directory for c.xbm";
    }
    EXPECT_EQ(namesIn(dir_), (std::set<std::string>{"a.xbm", "b.xbm", "c.xbm"}));
    EXPECT_EQ(xbmtest::fileBytes(dir_ / "c.xbm"), "c.xbm");
}


#if !defined(_WIN32)
TEST_F(StagedOutputTest, DirectorySwappedForALinkMeanwhileTakesNothing)
{
    struct Swap {
        const char* name;
        OutputWriter writer;
        const char* swapped;  // "target": the target's directory; "staging": the private one
    };
    const Swap swaps[] = {
        {"tool's writer, target's directory", OutputWriter::Stream, "target"},
        {"filter, target's directory", OutputWriter::Filter, "target"},
        {"filter, staging directory", OutputWriter::Filter, "staging"},
    };
    for (const Swap& c : swaps) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "d");
        fs::create_directories(dir_ / "other");
        put(dir_ / "secret", "secret");
        fs::permissions(dir_ / "secret", fs::perms::owner_read | fs::perms::owner_write);
        fs::create_symlink(dir_ / "secret", dir_ / "other" / "out.pbm");
        put(dir_ / "d" / "out.pbm", "old");
        fs::permissions(dir_ / "d" / "out.pbm", fs::perms::owner_all | fs::perms::group_read |
                                                     fs::perms::others_all);
        std::string error;
        StagedOutput output(c.writer);
        ASSERT_TRUE(output.open((dir_ / "d" / "out.pbm").string(), "out.pbm", &error)) << error;
        const int fd = openForWriting(output.path(), output.descriptor());
        ASSERT_GE(fd, 0) << "have errno " << errno;
        EXPECT_TRUE(writeFully(fd, "result", 6));
        EXPECT_TRUE(closeWritten(fd));
        fs::path found = dir_ / "d" / "out.pbm";
        if (std::string(c.swapped) == "target") {
            fs::rename(dir_ / "d", dir_ / "d.old");
            fs::create_directory_symlink(dir_ / "other", dir_ / "d");
            found = dir_ / "d.old" / "out.pbm";
        } else {
            for (const auto& entry : fs::directory_iterator(dir_ / "d")) {
                const std::string name = entry.path().filename().string();
                if (name.rfind(".xbmtool-", 0) != 0) continue;
                fs::rename(entry.path(), dir_ / "moved");
                fs::create_directory_symlink(dir_ / "other", entry.path());
            }
        }
        EXPECT_TRUE(output.commit(&error)) << error;
        EXPECT_EQ(xbmtest::fileBytes(found), "result");
        EXPECT_EQ(xbmtest::fileBytes(dir_ / "secret"), "secret");
        struct stat info {};
        ASSERT_EQ(stat(found.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777u, 0747u) << std::oct << "have " << (info.st_mode & 07777u);
        ASSERT_EQ(stat((dir_ / "secret").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777u, 0600u) << std::oct << "have " << (info.st_mode & 07777u);
        EXPECT_TRUE(fs::is_symlink(dir_ / "other" / "out.pbm"));
        EXPECT_EQ(namesIn(dir_ / "other"), std::set<std::string>{"out.pbm"});
    }
}
#endif

}  // namespace
