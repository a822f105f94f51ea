// SPDX-License-Identifier: AGPL-3.0-or-later
// lexavo-bench run as a user runs it: a tree deeper than a path can name is
// searched as far as paths reach, never an abort.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "../engine/test_util.h"
#include "deep_tree.h"

namespace lexavo {
namespace {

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

TEST(Bench, TreePastThePathLimitIsSearchedAsFarAsPathsReach) {
    testing::TempDir dir;
    const std::string top = dir.path().string();
    const std::string near = dir.write("near.txt", "a needle");
    testing::DeepTree tree(top);
    ASSERT_TRUE(tree.deep_enough());
    ASSERT_TRUE(tree.write(tree.bottom(), "far.txt", "a needle"));

    const Outcome outcome = run(std::string("'") + LEXAVO_BENCH + "' --json needle '" + top + "'");
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("{\"path\": \"" + near + "\", \"result\": \"" + near + "\""),
              std::string::npos)
        << outcome.output;
    EXPECT_EQ(outcome.output.find("far.txt"), std::string::npos) << outcome.output;
    EXPECT_EQ(outcome.output.find("cannot walk"), std::string::npos) << outcome.output;
    EXPECT_EQ(outcome.output.find("terminate"), std::string::npos) << outcome.output;
}

}  // namespace
}  // namespace lexavo
