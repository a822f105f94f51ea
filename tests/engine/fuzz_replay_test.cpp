// SPDX-License-Identifier: AGPL-3.0-or-later
// Replays the corpus of every fuzz target (tests/data/fuzz/<target>/: seeds
// made from the tests' fixtures and every input that once found a fault)
// through the target's own body, so that the ordinary and the sanitizer
// builds check each kept input against the promises the body checks.

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "file_io.h"
#include "targets.h"

namespace lexavo::fuzzing {
namespace {

namespace fs = std::filesystem;

struct Target {
    const char* name;
    Outcome (*run)(std::string_view input);
    // What the corpus must reach, so that a replay goes through the reader's
    // failures, its sound reads and, where the body searches, its matches.
    std::set<Outcome> reached;
};

void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }

const std::set<Outcome> every_outcome = {Outcome::rejected, Outcome::read, Outcome::matched};

const Target targets[] = {
    {"biff_fuzzer", run_biff_target, every_outcome},
    {"docx_fuzzer", run_docx_target, every_outcome},
    // The package layer searches nothing.
    {"ooxml_fuzzer", run_ooxml_target, {Outcome::rejected, Outcome::read}},
    {"pdf_fuzzer", run_pdf_target, every_outcome},
    {"pptx_fuzzer", run_pptx_target, every_outcome},
    {"text_fuzzer", run_text_target, every_outcome},
    {"xlsx_fuzzer", run_xlsx_target, every_outcome},
};

const fs::path corpus_root = fs::path(LEXAVO_TEST_DATA_DIR) / "fuzz";

const char* outcome_name(Outcome outcome) {
    switch (outcome) {
        case Outcome::rejected:
            return "rejected";
        case Outcome::read:
            return "read";
        case Outcome::matched:
            return "matched";
    }
    return "?";
}

class FuzzCorpus : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzCorpus, EveryInputKeepsThePromises) {
    const Target& target = GetParam();
    const fs::path folder = corpus_root / target.name;
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    std::map<Outcome, int> reached;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        SCOPED_TRACE(entry.path().string());
        ASSERT_TRUE(entry.is_regular_file()) << "a corpus holds only inputs";
        try {
            ++reached[target.run(read_file_bytes(entry.path().string()))];
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
    for (Outcome outcome : target.reached) {
        EXPECT_GT(reached[outcome], 0) << "no input of the corpus is " << outcome_name(outcome);
    }
}

INSTANTIATE_TEST_SUITE_P(Fuzz, FuzzCorpus, ::testing::ValuesIn(targets),
                         [](const ::testing::TestParamInfo<Target>& info) {
                             return std::string(info.param.name);
                         });

// A corpus without a target would never be replayed.
TEST(FuzzCorpusFolders, EachBelongsToATarget) {
    std::set<std::string> names;
    for (const Target& target : targets) names.insert(target.name);
    for (const fs::directory_entry& entry : fs::directory_iterator(corpus_root)) {
        if (entry.is_directory()) {
            EXPECT_TRUE(names.contains(entry.path().filename().string())) << entry.path();
        }
    }
}

}  // namespace
}  // namespace lexavo::fuzzing
