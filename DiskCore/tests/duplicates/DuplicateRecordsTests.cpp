// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "diskcore/duplicates/DiskAnalysisError.h"
#include "diskcore/duplicates/DuplicateFinder.h"
#include "diskcore/duplicates/DuplicateGroup.h"
#include "diskcore/duplicates/DuplicateSearchOptions.h"
#include "diskcore/foundation/Paths.h"

using namespace diskcore;

// Each factory picks a fixed sentence and places the path and, where it takes one, the reason into
// it. The comparisons are exact, so a change to punctuation or spacing in a message fails here.
TEST(DiskAnalysisError, MessagesJoinPathAndReasonExactly) {
    EXPECT_EQ(DiskAnalysisError::fileMutated("/tmp/a.bin").message(),
              "File changed while it was being inspected: /tmp/a.bin");
    // The path slot also takes a label that is no path, and it is printed as given, angle brackets
    // included.
    EXPECT_EQ(DiskAnalysisError::readFailed("<duplicate group>", "allocation overflow").message(),
              "Could not read <duplicate group>: allocation overflow");
    // An empty reason drops nothing from the sentence: the colon and the space after it stay at
    // the end.
    EXPECT_EQ(DiskAnalysisError::metadataFailed("/x", "").message(), "Could not inspect /x: ");
    EXPECT_EQ(DiskAnalysisError::unsafePath("/a b", "symlink").message(),
              "Refusing unsafe path /a b: symlink");
    EXPECT_EQ(DiskAnalysisError::invalidExpectedMetadata("/y").message(),
              "The expected metadata for /y is incomplete");

    DiskAnalysisError error = DiskAnalysisError::unsafePath("/p", "sensitive path");
    EXPECT_EQ(error.kind(), DiskAnalysisError::Case::unsafePath);
    EXPECT_EQ(error.domain(), "DiskAnalysisError");
    EXPECT_EQ(error.path(), "/p");
    EXPECT_EQ(error.reason(), "sensitive path");
    // Caught as the engine's one error type, the sentence is intact.
    try {
        // Thrown as the derived type and caught by reference to the base, so the object is not
        // sliced. If DiskAnalysisError stopped deriving from EngineError, the handler would not
        // match and the exception would leave the test body as a failure.
        throw error;
    } catch (const EngineError& caught) {
        EXPECT_EQ(caught.message(), "Refusing unsafe path /p: sensitive path");
    }
}

// The constructor pulls coverage into 1 to 100 and concurrency into 1 to 8, each on its own.
TEST(DuplicateSearchOptions, ClampsOnlyThroughTheConstructor) {
    struct Case {
        int64_t coverage, concurrency, wantCoverage, wantConcurrency;
    };
    // Zero and -5 rise to 1, 250 falls to 100 and 64 to 8. In the second case only the coverage
    // moves, the 3 stays; 42 and 8 pass unchanged, so 8 itself is still allowed.
    for (Case c :
         {Case{0, 0, 1, 1}, Case{-5, 3, 1, 3}, Case{250, 64, 100, 8}, Case{42, 8, 42, 8}}) {
        DuplicateSearchOptions options(c.coverage, c.concurrency, false);
        EXPECT_EQ(options.coveragePercent, c.wantCoverage);
        EXPECT_EQ(options.hashConcurrency, c.wantConcurrency);
        EXPECT_FALSE(options.useHashCache);
    }
    DuplicateSearchOptions options(50, 4, true);
    options.coveragePercent = 500;  // setters do not clamp
    EXPECT_EQ(options.coveragePercent, 500);
}

// The id is the size, a colon, then the node ids joined by commas without spaces. A size of 0 is
// still written, as in "0:7,19,40".
TEST(DuplicateGroup, IdJoinsSizeAndAscendingIds) {
    EXPECT_EQ(DuplicateGroup::makeID(0, {7, 19, 40}), "0:7,19,40");
    EXPECT_EQ(DuplicateGroup::makeID(4096, {12, 57, 903}), "4096:12,57,903");
    DuplicateGroup group(DuplicateGroup::makeID(4096, {5, 9, 11}), {5, 9, 11}, 4096);
    EXPECT_EQ(group.id(), "4096:5,9,11");
    EXPECT_EQ(group.nodeIDs().size(), 3u);
    // The last constructor argument comes back as it was given and is not multiplied by the number
    // of copies: three ids with 4096 give 4096, not 8192.
    EXPECT_EQ(group.wastedBytes(), 4096);
}

TEST(DuplicateFinder, SensitivePlacesOfBothSystems) {
    // Several rows are built from the home folder of whoever runs the test, and the /root/file row
    // compares it with "/root". Another spelling of the same folder, such as one with a trailing
    // slash, would turn that row's expectation round.
    const std::string home = paths::standardized(paths::homeDirectory());
    struct Case {
        std::string path;
        bool sensitive;
    };
    // Near misses sit among the matches to pin where a rule ends. Names match as whole components:
    // .config/gh is sensitive but .config/ghostty is not, and /usrlocal is not /usr. /var/tmp
    // itself is sensitive while a file inside it is not. Case is ignored, as in CONTAINERS and
    // notes.PEM, and "a/../.aws" is judged after the ".." is resolved.
    const Case cases[] = {
        // The macOS rules.
        {"/", true},
        {home, true},
        {home + "/", true},
        // A file directly in the home folder is fine, wherever the home lies
        // (root's /root, as in CI, too).
        {home + "/notes.txt", false},
        {"/Users/me/.ssh/config", true},
        {"/Users/me/Projects/CONTAINERS/a.bin", true},
        {"/System/x", true},
        {"/Library/Caches/x", true},
        {"/private/etc/hosts", true},
        {"/var/db/x", true},
        {"/Users/me/notes.PEM", true},
        {"/Users/me/.env.local", true},
        {"/Users/me/id_rsa.pub", true},
        {"/Users/me/server.key", true},
        {"/Users/me/.npmrc", true},
        {"/Users/me/Library/Group Containers/x", true},
        {"/Users/me/Library/Keychains/login.keychain-db", true},
        {"/Users/me/Library/Caches/x.bin", false},
        {"/Users/me/environment.txt", false},
        {"/Users/me/a/../.aws/config", true},
        // The Linux system roots and credential stores.
        {"/etc/passwd", true},
        {"/usr/lib/libc.so.6", true},
        {"/boot/vmlinuz", true},
        {"/var/lib/dpkg/status", true},
        {"/lib64/ld-linux-x86-64.so.2", true},
        // root's own folder is a system root unless it is the owner's home.
        {"/root/file", home != "/root"},
        {"/var/tmp", true},
        {"/var/tmp/build-cache", false},
        {"/tmp/x", false},
        {"/home/bob/.local/share/keyrings/login.keyring", true},
        {"/home/bob/.password-store/mail.gpg", true},
        {"/home/bob/.git-credentials", true},
        {"/home/bob/.config/gh/hosts.yml", true},
        {"/home/bob/.config/ghostty/config", false},
        {"/home/bob/.local/share/recently-used.xbel", false},
        {"/usrlocal/x", false},
        // The scanner's lower-casing: the Kelvin sign makes ".kube".
        {"/home/bob/.\xE2\x84\xAAube/config", true},
        {"/home/bob/.\xE2\x84\xAAUBE", true},
        // Every credential store of the Linux list.
        {"/home/bob/.local/share/kwalletd/kdewallet.kwl", true},
        {"/home/bob/.config/gcloud/credentials.db", true},
        {"/home/bob/.azure/msal_token_cache.json", true},
        {"/home/bob/.pki/nssdb/cert9.db", true},
        {"/home/bob/.mozilla/firefox/a.default/key4.db", true},
        {"/home/bob/.config/google-chrome/Default/Login Data", true},
        {"/home/bob/.config/gcloud-tools/x", false},
    };
    // All rows share one expectation, so the path is printed to tell which row failed.
    for (const Case& c : cases) {
        EXPECT_EQ(DuplicateFinder::isSensitive(c.path), c.sensitive) << c.path;
    }
}
