// SPDX-License-Identifier: MIT
// The key to the session's published setters is made by the tests and the
// screenshot states alone: a source of the application that makes one does
// not compile, and one that calls the tests' maker does not link without the
// tests' support. Each case compiles a small source against the model's
// headers with the build's compiler.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "ModelTestSupport.h"
#include "diskcore/process/ProcessRunner.h"

namespace zizarer {
namespace {

// Compiles (and, with `sources`, links) `body` inside main() of a source
// that includes the published properties' header; the compiler's result.
diskcore::ProcessResult build(const test::TempFolder& temp, const std::string& body, bool link,
                              const std::vector<std::string>& sources = {}) {
    const std::string source = temp.write("probe.cpp", "#include \"model/PublishedProperty.h\"\n"
                                                       "int main() {\n" +
                                                           body + "\n    return 0;\n}\n");
    diskcore::ProcessRequest request;
    request.executable = ZIZARER_CXX_COMPILER;
    // Without Qt's version tag the probe links without Qt's libraries: what
    // it needs from elsewhere is then the key's maker alone.
    request.arguments = {"-std=c++20", "-fPIC", "-DQT_NO_VERSION_TAGGING"};
    std::string includes = ZIZARER_MODEL_INCLUDES;
    for (size_t start = 0; start <= includes.size();) {
        const size_t end = std::min(includes.find(':', start), includes.size());
        if (end > start) {
            request.arguments.push_back("-I" + includes.substr(start, end - start));
        }
        start = end + 1;
    }
    request.arguments.push_back(source);
    request.arguments.insert(request.arguments.end(), sources.begin(), sources.end());
    if (link) {
        request.arguments.insert(request.arguments.end(), {"-o", temp.path() + "/probe"});
    } else {
        request.arguments.push_back("-fsyntax-only");
    }
    request.errorStream = diskcore::ErrorStream::merge;
    request.timeLimit = 300;
    return diskcore::ChildProcessRunner::shared().run(request, diskcore::CancellationToken());
}

TEST(ModelSeam, OnlyTheTestsAndTheScreenshotStatesMakeTheKey) {
    if (::access(ZIZARER_CXX_COMPILER, X_OK) != 0) {
        GTEST_SKIP() << "The build's compiler " << ZIZARER_CXX_COMPILER << " is not here.";
    }
    const std::string seamSource = std::string(ZIZARER_APP_SOURCE_DIR) + "/tests/support/ModelSeam.cpp";
    struct Case {
        const char* name;
        const char* body;
        bool link;
        bool withTestSupport;
        // Empty: it builds. Otherwise what the compiler's refusal names.
        const char* refusal;
    };
    const std::vector<Case> cases = {
        {"a page makes the key", "zizarer::ExplorerModelSeam key{};\n    (void)key;", false, false, "private"},
        {"a page makes one to copy", "auto key = zizarer::ExplorerModelSeam();\n    (void)key;", false, false,
         "private"},
        {"the tests' maker compiles anywhere", "auto key = zizarer::testSeam();\n    (void)key;", false, false, ""},
        {"but links only with the tests' support", "auto key = zizarer::testSeam();\n    (void)key;", true, false,
         "testSeam"},
        {"with it the program links", "auto key = zizarer::testSeam();\n    (void)key;", true, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder temp;
        const auto result =
            build(temp, c.body, c.link, c.withTestSupport ? std::vector<std::string>{seamSource} : std::vector<std::string>{});
        if (*c.refusal == '\0') {
            EXPECT_TRUE(result.isSuccess()) << result.output;
        } else {
            EXPECT_FALSE(result.isSuccess());
            EXPECT_NE(result.output.find(c.refusal), std::string::npos) << result.output;
        }
    }
}

}  // namespace
}  // namespace zizarer
