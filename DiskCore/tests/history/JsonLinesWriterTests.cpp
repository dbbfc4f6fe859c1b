// SPDX-License-Identifier: MIT
// The JSON-lines writer on files of several writeback steps, where a thread
// of its own syncs what is written: every line arrives, a writer dropped
// midway leaves nothing, and a failed publish is reported.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <string>

#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/foundation/UniqueFd.h"
#include "history/HistoryFixtures.h"
#include "history/JsonLines.h"
#include "support/FaultyFileLayer.h"
#include "support/TempDir.h"

using namespace diskcore;
using namespace diskcore::test;

namespace {

const jsonlines::WriterMessages kMessages{"Test", "cannot create", "too large", "cannot write",
                                          "cannot publish"};

// Lines "line N" padded to about 100 bytes, enough for `steps` writeback
// steps and a part of one more.
constexpr size_t kLineBytes = 100;
size_t linesFor(double steps) {
    return static_cast<size_t>(steps * static_cast<double>(jsonlines::kWritebackBytes)) / kLineBytes;
}
std::string lineText(size_t i) {
    std::string text = "\"line " + std::to_string(i);
    text.resize(kLineBytes - 2, '.');
    return text + "\"";
}

void appendAll(jsonlines::Writer& writer, size_t count) {
    writer.appendLines(
        count,
        [](std::string& out, size_t i) {
            out += lineText(i);
            return true;
        },
        CancellationToken());
}

}  // namespace

TEST(JsonLinesWriter, FilesOfManyStepsArriveWholeOrNotAtAll) {
    TempDir dir;
    UniqueFd folder(::open(dir.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);
    FileLayer& system = FileLayer::system();
    const size_t count = linesFor(3.5);

    // Published: every line, in order, under the final name only.
    {
        jsonlines::Writer writer(system, folder.get(), ".published.tmp", "published", 1 << 30,
                                 kMessages);
        appendAll(writer, count);
        writer.finishWriting();
        writer.publish();
    }
    const std::string text = readFile(dir.path("published"));
    std::string expected;
    for (size_t i = 0; i < count; ++i) {
        expected += lineText(i) + "\n";
    }
    EXPECT_EQ(text.size(), expected.size());
    EXPECT_TRUE(text == expected) << "a line went missing or out of order";

    // Dropped after several steps, while its syncs may still run: the
    // temporary goes and nothing else appears.
    {
        jsonlines::Writer writer(system, folder.get(), ".dropped.tmp", "dropped", 1 << 30,
                                 kMessages);
        appendAll(writer, count);
    }

    // A publish whose fsync fails after several steps: reported, and the
    // temporary goes.
    FaultyFileLayer faulty;
    faulty.filter = [](std::string_view operation) { return operation == "fsync"; };
    faulty.failAt = 1;
    EXPECT_EQ(errorOf([&] {
                  jsonlines::Writer writer(faulty, folder.get(), ".failed.tmp", "failed", 1 << 30,
                                           kMessages);
                  appendAll(writer, count);
                  writer.publish();
              }).message(),
              "cannot publish");
    EXPECT_EQ(dir.list(), std::vector<std::string>{"published"});
}
