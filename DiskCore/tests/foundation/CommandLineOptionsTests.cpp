// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "diskcore/foundation/CommandLineOptions.h"

namespace diskcore {
namespace {

// A program's option table: the usage written from it, the screen it runs
// and what it reads of the arguments.
TEST(CommandLineOptions, OneTableGivesTheUsageTheScreenAndTheValues) {
    // read() keeps what it found in the object, so each case builds its own Options and nothing
    // read for one can reach the next.
    const auto table = [] {
        return cli::Options("tool", {{"--json", "", "print JSON"}, {"--limit", "N", "at most N lines"}}, "DIR",
                            "Lists DIR.");
    };
    // The help texts line up two spaces after the longest option with its value: "--limit N" takes
    // 9 characters, so "--json" with its 6 is followed by 5 spaces.
    const std::string usage =
        "usage: tool [--json] [--limit N] DIR\n"
        "\n"
        "Lists DIR.\n"
        "\n"
        "  --json     print JSON\n"
        "  --limit N  at most N lines\n";
    EXPECT_EQ(table().usage(), usage);
    EXPECT_EQ(cli::Options("bare", {}).usage(), "usage: bare\n");

    struct Case {
        std::vector<std::string> arguments;
        // A number means read() has already answered, 0 for help and 2 for a mistake; nullopt
        // means the arguments were accepted, and only then are the last three fields compared.
        std::optional<int> answer;
        std::string out;
        std::string err;
        bool json;
        std::optional<std::string> limit;
        std::vector<std::string> operands;
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0, usage, "", false, {}, {}},
        {{"--bogus"}, 2, "", "tool: unknown option --bogus\n" + usage, false, {}, {}},
        {{"--limit"}, 2, "", "tool: --limit needs a value\n" + usage, false, {}, {}},
        {{"/a"}, std::nullopt, "", "", false, {}, {"/a"}},
        // A value is taken as written, whatever it looks like; the last use
        // counts; options and operands mix.
        {{"--limit", "-3", "/a", "--json", "--limit", "x", "-"}, std::nullopt, "", "", true, "x", {"/a", "-"}},
        {{"--limit", "--help"}, std::nullopt, "", "", false, "--help", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> storage = {"/build/bin/tool"};
        storage.insert(storage.end(), c.arguments.begin(), c.arguments.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of storage, so storage has to be complete before this
        // loop: growing it afterwards could move the strings and leave argv dangling.
        for (std::string& argument : storage) {
            argv.push_back(argument.data());
        }
        // As in main(), a null pointer ends argv and is not counted: the count passed to read() is
        // that of storage.
        argv.push_back(nullptr);
        char* outText = nullptr;
        char* errText = nullptr;
        size_t outSize = 0;
        size_t errSize = 0;
        std::FILE* out = ::open_memstream(&outText, &outSize);
        std::FILE* err = ::open_memstream(&errText, &errSize);
        cli::Options options = table();
        const std::optional<int> answer = options.read(static_cast<int>(storage.size()), argv.data(), out, err);
        // A memory stream's pointer and size are valid only after a flush or close, so both are
        // closed before the texts are compared and freed.
        std::fclose(out);
        std::fclose(err);
        const std::string trace = c.arguments[0];
        EXPECT_EQ(answer, c.answer) << trace;
        EXPECT_EQ(std::string(outText, outSize), c.out) << trace;
        EXPECT_EQ(std::string(errText, errSize), c.err) << trace;
        std::free(outText);
        std::free(errText);
        if (!answer) {
            EXPECT_EQ(options.given("--json"), c.json) << trace;
            EXPECT_EQ(options.value("--limit"), c.limit) << trace;
            EXPECT_EQ(options.operands(), c.operands) << trace;
        }
    }
}

}  // namespace
}  // namespace diskcore
