// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "larkspool/records/MessageList.h"
#include "larkspool/records/MessageSpool.h"
#include "support/TestFolder.h"

#include <filesystem>

#include "diskcore/foundation/Error.h"

using namespace larkspool;

namespace {
Message prompt(std::string text, double time) {
    return Message{std::move(text), std::nullopt, time, false};
}
Message reply(std::string text, double time, std::optional<std::string> model = std::nullopt) {
    return Message{std::move(text), std::move(model), time, true};
}
}  // namespace

TEST(MessageList, SortsStablyByTimeAndTracksExtremes) {
    MessageList list;
    list.append(reply("late", 30));
    list.append(prompt("first at ten", 10));
    list.append(prompt("second at ten", 10));
    list.append(reply("early", 5, "model"));
    auto sorted = list.sorted();
    ASSERT_EQ(sorted.size(), 4u);
    EXPECT_EQ(sorted[0].text, "early");
    EXPECT_EQ(sorted[1].text, "first at ten");
    EXPECT_EQ(sorted[2].text, "second at ten");
    EXPECT_EQ(sorted[3].text, "late");
    EXPECT_EQ(list.firstTime(), 5);
    EXPECT_EQ(list.lastTime(), 30);
    EXPECT_EQ(list.prompts(), 2u);
    EXPECT_EQ(list.firstPromptTitle(), std::optional<std::string>("first at ten"));
}

TEST(MessageList, ParkedMessagesComeBackFromTheSpool) {
    test::TestFolder folder;
    MessageSpool spool(folder.root());
    MessageList list;
    list.append(prompt("one \u00e9", 3));
    list.append(reply("two", 1, ""));
    list.park(&spool);
    list.append(prompt("three", 2));
    list.park(&spool);
    list.append(reply("four", 0.5, "m"));
    EXPECT_GT(spool.size(), 0u);
    auto sorted = list.sorted(&spool);
    std::vector<Message> expected = {reply("four", 0.5, "m"), reply("two", 1, ""),
                                     prompt("three", 2), prompt("one \u00e9", 3)};
    EXPECT_EQ(sorted, expected);
    EXPECT_EQ(list.size(), 4u);
    // The spool file has no name anywhere in the folder.
    EXPECT_TRUE(std::filesystem::is_empty(folder.root()));
}

TEST(MessageList, SpoolInAMissingFolderFailsWithAMessage) {
    MessageSpool spool("/nonexistent-larkspool-folder");
    MessageList list;
    list.append(prompt("x", 1));
    try {
        list.park(&spool);
        FAIL() << "no error";
    } catch (const diskcore::EngineError& error) {
        EXPECT_EQ(error.domain(), "MessageSpool");
        EXPECT_NE(error.message().find("could not keep session texts in a temporary file"),
                  std::string::npos);
    }
}

TEST(PromptTitleLine, Rules) {
    std::string seventyTwo(72, 'a');
    std::string hundred(100, 'b');
    EXPECT_EQ(promptTitleLine("short prompt"), "short prompt");
    EXPECT_EQ(promptTitleLine(seventyTwo), seventyTwo);
    EXPECT_EQ(promptTitleLine(hundred), std::string(72, 'b') + "\u2026");
    EXPECT_EQ(promptTitleLine("line one\r\nline two"), "line one\u2026");
    EXPECT_EQ(promptTitleLine("\n  \n  text here \nmore"), "text here\u2026");
    EXPECT_EQ(promptTitleLine(" \n "), "");
}
