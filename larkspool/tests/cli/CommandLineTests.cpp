// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>

#include "larkspool/cli/CommandLine.h"

using namespace larkspool;

namespace {
ParsedCommandLine parse(std::vector<std::string> arguments) {
    return parseCommandLine(arguments);
}
}  // namespace

TEST(CommandLine, DefaultsAndEveryOption) {
    ParsedCommandLine none = parse({});
    ASSERT_TRUE(none.shouldRun);
    EXPECT_EQ(none.cli.source, SourceChoice::All);
    EXPECT_FALSE(none.cli.output || none.cli.claudeDir || none.cli.since || none.cli.receipt);

    ParsedCommandLine all = parse({"-o", "out.zip", "--source=codex", "--claude-dir", "/c",
                                   "--codex-dir=/x", "--since", "2024-03-01", "--no-assistant",
                                   "--no-redact", "--include-subagents", "--max-message-chars",
                                   "+7", "--dry-run", "--list", "--no-history", "--no-usage",
                                   "--modified-before", "-1.5e3", "--receipt", "r.json"});
    ASSERT_TRUE(all.shouldRun) << all.standardError;
    const Cli& cli = all.cli;
    EXPECT_EQ(cli.output, std::optional<std::string>("out.zip"));
    EXPECT_EQ(cli.source, SourceChoice::Codex);
    EXPECT_EQ(cli.claudeDir, std::optional<std::string>("/c"));
    EXPECT_EQ(cli.codexDir, std::optional<std::string>("/x"));
    EXPECT_EQ(cli.since, std::optional<std::string>("2024-03-01"));
    EXPECT_TRUE(cli.noAssistant && cli.noRedact && cli.includeSubagents && cli.dryRun &&
                cli.list && cli.noHistory && cli.noUsage);
    EXPECT_EQ(cli.maxMessageChars, std::optional<uint64_t>(7));
    EXPECT_EQ(cli.modifiedBefore, std::optional<double>(-1500));
    EXPECT_EQ(cli.receipt, std::optional<std::string>("r.json"));
    EXPECT_EQ(parse({"-oout.zip"}).cli.output, std::optional<std::string>("out.zip"));
    EXPECT_EQ(parse({"--since="}).cli.since, std::optional<std::string>(""));
    EXPECT_EQ(parse({"--max-message-chars", "010"}).cli.maxMessageChars,
              std::optional<uint64_t>(10));
    EXPECT_EQ(parse({"--max-message-chars", "18446744073709551615"}).cli.maxMessageChars,
              std::optional<uint64_t>(UINT64_MAX));
    EXPECT_TRUE(std::isinf(*parse({"--no-history", "--modified-before", "inf"}).cli.modifiedBefore));
    EXPECT_EQ(*parse({"--no-history", "--modified-before", "1700000000.5"}).cli.modifiedBefore,
              1700000000.5);
    EXPECT_TRUE(parse({"--"}).shouldRun);
}

TEST(CommandLine, Rejections) {
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{"--bogus"}, "unexpected argument '--bogus' found"},
        {{"positional"}, "unexpected argument 'positional' found"},
        {{"--", "x"}, "unexpected argument 'x' found"},
        {{"--list", "--list"}, "the argument '--list' cannot be used multiple times"},
        {{"-o", "a", "--output", "b"}, "the argument '--output <PATH>' cannot be used multiple times"},
        {{"--source", "Claude"}, "invalid value 'Claude' for '--source <SOURCE>'"},
        {{"--output"}, "a value is required for '--output <PATH>' but none was supplied"},
        {{"--output="}, "a value is required for '--output <PATH>' but none was supplied"},
        {{"--claude-dir", ""}, "a value is required for '--claude-dir <PATH>'"},
        {{"--codex-dir="}, "a value is required for '--codex-dir <PATH>'"},
        {{"--receipt", ""}, "a value is required for '--receipt <PATH>'"},
        {{"--max-message-chars", "-1"}, "invalid digit found in string"},
        {{"--max-message-chars", "0x10"}, "invalid digit found in string"},
        {{"--max-message-chars", "18446744073709551616"}, "number too large to fit in target type"},
        {{"--max-message-chars", "+"}, "cannot parse integer from empty string"},
        {{"--no-history", "--modified-before", "0x10"}, "invalid float literal"},
        {{"--no-history", "--modified-before", " 1"}, "invalid float literal"},
        {{"--no-history", "--modified-before", "1e"}, "invalid float literal"},
        {{"--modified-before", "1"}, "requires '--no-history'"},
        {{"--list=yes"}, "unexpected value 'yes' for '--list'"},
    };
    for (const Case& c : cases) {
        ParsedCommandLine result = parse(c.arguments);
        EXPECT_FALSE(result.shouldRun) << c.message;
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(result.standardError.starts_with("larkspool: ")) << result.standardError;
        EXPECT_NE(result.standardError.find(c.message), std::string::npos) << result.standardError;
        EXPECT_NE(result.standardError.find("Usage: larkspool [OPTIONS]"), std::string::npos);
    }
}

TEST(CommandLine, HelpAndVersion) {
    ParsedCommandLine shortHelp = parse({"-h"});
    EXPECT_FALSE(shortHelp.shouldRun);
    EXPECT_EQ(shortHelp.exitCode, 0);
    EXPECT_TRUE(shortHelp.standardOutput.starts_with(
        "Pack local Claude Code and Codex sessions into a Tidemark archive\n"));
    ParsedCommandLine longHelp = parse({"--list", "--help"});
    EXPECT_EQ(longHelp.exitCode, 0);
    EXPECT_TRUE(longHelp.standardOutput.starts_with("Reads the transcripts Claude Code"));
    for (const char* text :
         {"--modified-before <EPOCH_SECONDS>", "--max-message-chars <N>", "-o, --output <PATH>",
          "Write a private aggregate receipt after a successful archive export",
          "[possible values: all, claude, codex]"}) {
        EXPECT_NE(longHelp.standardOutput.find(text), std::string::npos) << text;
    }
    EXPECT_EQ(parse({"-V"}).standardOutput, "larkspool 0.1.2\n");
    EXPECT_EQ(parse({"--version"}).exitCode, 0);
    EXPECT_NE(parseCommandLine({"-h"}, true).standardOutput.find("\x1b["), std::string::npos);
}
