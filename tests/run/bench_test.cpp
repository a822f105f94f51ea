// SPDX-License-Identifier: AGPL-3.0-or-later
// lexavo-bench run as a user runs it: a walk that fails is reported, with
// status 1, never an abort.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../engine/test_util.h"

namespace lexavo {
namespace {

// A chain of folders below `top` whose path is longer than PATH_MAX: made and
// removed through folder handles, since no path can name its bottom.
class DeepTree {
public:
    explicit DeepTree(const std::string& top) {
        const std::string name(200, 'd');
        int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
        for (std::size_t length = top.size(); fd >= 0 && length <= PATH_MAX;
             length += name.size() + 1) {
            fds_.push_back(fd);
            if (::mkdirat(fd, name.c_str(), 0700) != 0) return;
            fd = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        }
        if (fd >= 0) fds_.push_back(fd);
        deep_enough_ = fd >= 0;
    }
    ~DeepTree() {
        const std::string name(200, 'd');
        for (std::size_t i = fds_.size(); i-- > 0;) {
            if (i + 1 < fds_.size()) ::unlinkat(fds_[i], name.c_str(), AT_REMOVEDIR);
            ::close(fds_[i]);
        }
    }
    DeepTree(const DeepTree&) = delete;
    DeepTree& operator=(const DeepTree&) = delete;

    [[nodiscard]] bool deep_enough() const { return deep_enough_; }

private:
    std::vector<int> fds_;
    bool deep_enough_ = false;
};

struct Outcome {
    int status = -1;  // the exit status; -1 when it did not exit
    std::string output;
};

Outcome run(const std::string& command) {
    Outcome outcome;
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return outcome;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
        outcome.output.append(buf, n);
    const int status = ::pclose(pipe);
    if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    return outcome;
}

TEST(Bench, FailedWalkIsReportedWithStatusOne) {
    testing::TempDir dir;
    const std::string top = dir.path().string();
    const DeepTree tree(top);
    ASSERT_TRUE(tree.deep_enough());

    const Outcome outcome = run(std::string("'") + LEXAVO_BENCH + "' needle '" + top + "'");
    EXPECT_EQ(outcome.status, 1) << outcome.output;
    EXPECT_EQ(outcome.output.rfind("lexavo-bench: cannot walk " + top + ": ", 0), 0u)
        << outcome.output;
    EXPECT_EQ(outcome.output.find("terminate"), std::string::npos) << outcome.output;
}

}  // namespace
}  // namespace lexavo
