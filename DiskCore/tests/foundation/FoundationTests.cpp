// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <optional>
#include <thread>
#include <utility>
#include <sys/stat.h>

#include "diskcore/foundation/AtomicFile.h"
#include "diskcore/foundation/Base64.h"
#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/foundation/CommandLineCheck.h"
#include "diskcore/foundation/Date.h"
#include "diskcore/foundation/DefaultsStore.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Json.h"
#include "diskcore/foundation/JsonWriter.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/PopulatedMemory.h"
#include "diskcore/foundation/Saturating.h"
#include "diskcore/foundation/Utf8.h"
#include "support/TempDir.h"

using namespace diskcore;

// 99999 is no errno value and 0 means success, so neither could say what went wrong. Both turn
// into EIO, which keeps code() a real error number.
TEST(Error, PosixErrorsCarryErrnoAndUnknownCodesBecomeEio) {
    EngineError e = EngineError::posix(ENOENT, "/missing");
    EXPECT_TRUE(e.isPosix());
    EXPECT_EQ(e.code(), ENOENT);
    EXPECT_EQ(e.message(), "/missing: No such file or directory");
    EXPECT_EQ(EngineError::posix(99999).code(), EIO);
    EXPECT_EQ(EngineError::posix(0).code(), EIO);
}

// The strict reader takes just what the encoder writes. The lenient one is for text that was
// wrapped or has lost its padding, and still refuses a foreign alphabet or padding in the middle.
TEST(Base64, RoundTripsEveryTailStrictRefusesAndLenientTakesOnlySpaceAndPadding) {
    // The length is passed because the first byte is NUL; without it the string would be empty.
    const std::string bytes("\x00\xff\x10 plist\x80", 10);
    // Lengths 0 to 10 go through all three remainders of a division by 3, and so through no
    // padding, "==" and "=".
    for (size_t length = 0; length <= bytes.size(); ++length) {
        SCOPED_TRACE(length);
        const std::string text = diskcore::base64::encode(bytes.substr(0, length));
        EXPECT_EQ(text.size() % 4, 0u);
        EXPECT_EQ(diskcore::base64::decode(text), bytes.substr(0, length));
    }
    EXPECT_EQ(diskcore::base64::encode("Man"), "TWFu");
    EXPECT_EQ(diskcore::base64::encode("Ma"), "TWE=");
    // In order: missing padding, padding inside a group, a single character that holds 6 bits and
    // so no whole byte, text after padding, a character of the URL alphabet, a space, and a
    // trailing newline.
    for (const char* refused : {"TWE", "TW=u", "T===", "TWE=TWFu", "TWF-", "TWE =", "TWFu\n"}) {
        EXPECT_EQ(diskcore::base64::decode(refused), std::nullopt) << refused;
    }
    // The lenient reading takes white space and missing padding, nothing else.
    const std::pair<const char*, std::optional<std::string>> lenient[] = {
        {"TWFu", "Man"},          {" TW\tFu\r\n", "Man"}, {"TWE", "Ma"},   {"TQ", "M"},
        {"TQ==", "M"},            {"TQ===", "M"},          {"", ""},         {"T", std::nullopt},
        {"T===", std::nullopt},   {"TW=u", std::nullopt},  {"TWF-", std::nullopt},
    };
    // "TQ" carries 12 bits, one byte and 4 left over, so it reads as "M" with or without padding.
    // A lone "T" has too few bits and is refused, while empty text is a valid empty result and not
    // a failure.
    for (const auto& [text, bytes] : lenient) {
        EXPECT_EQ(diskcore::base64::decodeLenient(text), bytes) << text;
    }
}

TEST(Cancellation, CopiesShareOneFlag) {
    CancellationToken token;
    // Copied before the cancel, so the copy can only learn of it through state it shares with the
    // original.
    CancellationToken copy = token;
    EXPECT_NO_THROW(copy.throwIfCancelled());
    token.cancel();
    EXPECT_TRUE(copy.isCancelled());
    EXPECT_THROW(copy.throwIfCancelled(), CancelledError);
}

// The reference date begins 978307200 seconds after the Unix epoch, so that Unix time must give
// exactly 0. The timespec form adds 500000000 nanoseconds as half a second.
TEST(Date, ReferenceEpochConversions) {
    EXPECT_EQ(Date::fromUnix(978307200.0).secondsSinceReferenceDate, 0.0);
    Date d = Date::fromTimespec(1700000000, 500000000);
    EXPECT_DOUBLE_EQ(d.unixSeconds(), 1700000000.5);
    EXPECT_EQ(Date::fromUnix(1.5).unixMicroseconds(), 1500000);
}

TEST(Saturating, StopsAtTheLargestValue) {
    EXPECT_EQ(saturatingAdd(kInt64Max, 1), kInt64Max);
    // The largest value can also be an exact sum. saturatingAdd gives no sign of which it was; the
    // in-place form below reports it.
    EXPECT_EQ(saturatingAdd(kInt64Max - 1, 1), kInt64Max);
    EXPECT_EQ(saturatingAdd(2, 3), 5);
    int64_t total = kInt64Max - 5;
    // The true sum is 5 above the largest value, so the total stops there and the call returns
    // true. Signed overflow is undefined in C++, so the limit has to be found without letting the
    // addition wrap.
    EXPECT_TRUE(saturatingAddInPlace(total, 10));
    EXPECT_EQ(total, kInt64Max);
}

TEST(Utf8, IsAsciiLooksAtEveryByte) {
    // One byte of 0x80 or above, at every place of texts around the eight
    // bytes read at once.
    for (size_t length = 0; length <= 19; ++length) {
        std::string text(length, 'a');
        EXPECT_TRUE(utf8::isAscii(text)) << length;
        for (size_t at = 0; at < length; ++at) {
            // The lowest and the highest byte that are not ASCII, and one that starts a two-byte
            // sequence.
            for (char high : {'\x80', '\xFF', '\xC3'}) {
                std::string marked = text;
                marked[at] = high;
                EXPECT_FALSE(utf8::isAscii(marked)) << length << " at " << at;
            }
        }
    }
    // 0x7F is the last ASCII value. The length is given because a NUL stands in the middle, and
    // NUL counts as ASCII too.
    EXPECT_TRUE(utf8::isAscii(std::string_view("\x7F\x00\x01", 3)));
}

TEST(Utf8, ReplacesMaximalInvalidSubparts) {
    // A cut-off sequence that began well counts as one fault, so E2 82 gives one U+FFFD. Where the
    // second byte is already impossible, as in ED A0 80, each byte is replaced by itself, which
    // gives three. The literal "a\xFF" "b" is split because b is a hex digit and would join the
    // escape.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xE2\x82", "\xEF\xBF\xBD"},                                  // truncated sequence: one replacement
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                       // overlong: two
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},       // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8::sanitized(c.in), c.out) << c.in;
        // Ties the two functions together: a text is valid exactly when sanitizing leaves it
        // unchanged.
        EXPECT_EQ(utf8::isValid(c.in), c.in == c.out) << c.in;
    }
}

// A field must stay one field on one line of tab-separated output, so control characters come out
// as visible escapes.
TEST(Utf8, AFieldOfALineCannotEndItOrSplitIt) {
    struct Case {
        // A string_view, because one case holds a NUL that would end a C string: its 7 bytes are
        // n, u, l, NUL, x, 0x01 and 0x1F.
        std::string_view text;
        const char* field;
    };
    // The controls from U+0080 up are escaped like those below U+0020, although they take two
    // bytes in UTF-8. Accents, the no-break space, U+2028 and quotes pass unchanged, and an
    // invalid byte becomes U+FFFD.
    const Case cases[] = {
        {"Firefox\n/usr/bin/evil\tdebian", "Firefox\\n/usr/bin/evil\\tdebian"},
        {"a\rb\bc\fd", "a\\rb\\bc\\fd"},
        {std::string_view("nul\0x\x01\x1f", 7), "nul\\u0000x\\u0001\\u001f"},
        {"del\x7f csi\u009b[2J nel\u0085", "del\\u007f csi\\u009b[2J nel\\u0085"},
        // The backslash itself, so an escape cannot be forged either.
        {"C:\\n", "C:\\\\n"},
        {"bad\xC3(", "bad\uFFFD("},
        {"caf\u00e9 \u4e2d \u00a0\u2028 \"q\"", "caf\u00e9 \u4e2d \u00a0\u2028 \"q\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8::escapedField(c.text), c.field) << c.text;
    }
}

TEST(CommandLineCheck, HelpUnknownOptionsValuesAndTheEndOfOptions) {
    // options lists what the tool accepts, separated by spaces: a trailing "=" marks an option
    // that takes the next word as its value, and "--" says that the tool knows the end of options.
    // An answer is the exit code to leave with, 0 after help and 2 after a mistake; no answer
    // means that the program goes on.
    struct Case {
        std::vector<std::string> arguments;
        const char* options;
        std::optional<int> answer;
        std::string out;
        std::string err;
    };
    const std::string usage = "usage: tool [--json] [--home DIR] PATH\n";
    const char* withEnd = "--json --home= --";
    // The arguments are taken from left to right: in "/a -h --bogus" the help is reached first, so
    // the unknown option is not reported. The "=" in the list does not allow "--home=/x", because
    // the value has to be a word of its own.
    const std::vector<Case> cases = {
        {{"--help"}, "", 0, usage, ""},
        {{"/a", "-h", "--bogus"}, "--json", 0, usage, ""},
        {{"--bogus"}, "--json", 2, "", "tool: unknown option --bogus\n" + usage},
        {{"--json", "-x"}, "--json", 2, "", "tool: unknown option -x\n" + usage},
        {{"--jsonx"}, "--json", 2, "", "tool: unknown option --jsonx\n" + usage},
        {{"--home=/x"}, "--home=", 2, "", "tool: unknown option --home=/x\n" + usage},
        {{"--home"}, "--home=", 2, "", "tool: --home needs a value\n" + usage},
        // A value is taken as it is; a lone "-" and plain words pass.
        {{"--home", "--help", "--json", "-", "/p"}, "--json --home=", std::nullopt, "", ""},
        // "--" ends the options of a program that takes it; of any other it
        // is one more unknown option (never a path).
        {{"--json", "--", "--help", "-x"}, withEnd, std::nullopt, "", ""},
        {{"--", "--bogus"}, withEnd, std::nullopt, "", ""},
        {{"--", "--help"}, "--json", 2, "", "tool: unknown option --\n" + usage},
        {{}, "", std::nullopt, "", ""},
        {{"12", "/p"}, "", std::nullopt, "", ""},
    };
    for (const Case& c : cases) {
        // The messages are expected to begin with "tool:", the last component of this path.
        std::vector<std::string> storage = {"/build/bin/tool"};
        storage.insert(storage.end(), c.arguments.begin(), c.arguments.end());
        std::vector<char*> argv;
        // The pointers are taken once storage has reached its full size, since a growing vector
        // would move its strings and leave them dangling.
        for (std::string& argument : storage) {
            argv.push_back(argument.data());
        }
        // Ends the array with a null pointer as main's argv does. It is not counted in the argc
        // passed below.
        argv.push_back(nullptr);
        char* outText = nullptr;
        char* errText = nullptr;
        size_t outSize = 0;
        size_t errSize = 0;
        // open_memstream allocates the buffer and sets the pointer and the size when the stream is
        // flushed or closed. Both streams must therefore be closed before the texts are compared,
        // and the buffers are the caller's to free.
        std::FILE* out = ::open_memstream(&outText, &outSize);
        std::FILE* err = ::open_memstream(&errText, &errSize);
        const std::optional<int> answer =
            cli::screen(static_cast<int>(storage.size()), argv.data(), usage, c.options, out, err);
        std::fclose(out);
        std::fclose(err);
        const std::string trace = c.arguments.empty() ? "(none)" : c.arguments[0];
        EXPECT_EQ(answer, c.answer) << trace;
        EXPECT_EQ(std::string(outText, outSize), c.out) << trace;
        EXPECT_EQ(std::string(errText, errSize), c.err) << trace;
        std::free(outText);
        std::free(errText);
    }
}

// These functions work on the text of a path alone. The parent of the root is the root, so "/.."
// gives "/", and a relative path stays relative.
TEST(Paths, StandardizeFoldAndCompare) {
    struct Case {
        const char* in;
        const char* standard;
    } cases[] = {
        {"/Users/a/x/", "/Users/a/x"}, {"/a/./b/../c", "/a/c"}, {"//a//b", "/a/b"},
        {"/..", "/"},                  {"/", "/"},              {"Documents", "Documents"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(paths::standardized(c.in), c.standard) << c.in;
    }
    EXPECT_EQ(paths::foldedDataVolume("/System/Volumes/Data"), "/");
    EXPECT_EQ(paths::foldedDataVolume("/System/Volumes/Data", false), "/System/Volumes/Data");
    EXPECT_EQ(paths::foldedDataVolume("/System/Volumes/Data/Users/a"), "/Users/a");
    // The prefix has to end at a component boundary, or DataX would be folded into "/X" or the
    // like.
    EXPECT_EQ(paths::foldedDataVolume("/System/Volumes/DataX"), "/System/Volumes/DataX");
    EXPECT_EQ(paths::lastComponent("/a/b/"), "b");
    EXPECT_EQ(paths::lastComponent("/"), "/");
    EXPECT_EQ(paths::parent("/a"), "/");
    EXPECT_EQ(paths::appending("/", "x"), "/x");
    EXPECT_TRUE(paths::isSameOrDescendant("/a/b", "/a"));
    // "/ab" starts with the characters of "/a" but is a neighbour, not a descendant.
    EXPECT_FALSE(paths::isSameOrDescendant("/ab", "/a"));
}

TEST(Paths, ResolvesLinksOfExistingAncestors) {
    test::TempDir dir;
    dir.mkdir("real");
    dir.symlink("real", "link");
    // The link is in the part that exists and gets resolved; "missing/x" is appended as given. The
    // expected path is built from the test folder, so the folder's own path must hold no links.
    EXPECT_EQ(paths::resolvingSymlinks(dir.path("link/missing/x")), dir.path("real/missing/x"));
}

// One lookup serves every program; each program's rule keeps its own answer
// for an unset, empty, relative or non-UTF-8 $HOME and for a missing one.
TEST(Paths, EachProgramsHomeRule) {
    using Home = std::optional<std::string>;
    // The last three fields are the answers of the three rules to the same environment and
    // password entry.
    struct Case {
        const char* what;
        std::map<std::string, std::string> variables;
        Home passwordHome;
        // An unset, empty or relative HOME sends the application to the password entry. The search
        // service refuses a HOME that is not UTF-8. The session packer turns to USERPROFILE when
        // HOME is unset, but not when it is empty.
        Home application, searchService, sessionPacker;
    } cases[] = {
        {"absolute", {{"HOME", "/home/a"}}, "/pw", "/home/a", "/home/a", "/home/a"},
        {"as read, not standardised", {{"HOME", "/home/a/"}}, "/pw", "/home/a/", "/home/a/", "/home/a/"},
        {"unset", {}, "/pw", "/pw", std::nullopt, std::nullopt},
        {"unset, USERPROFILE set", {{"USERPROFILE", "/up"}}, "/pw", "/pw", std::nullopt, "/up"},
        {"empty does not hand over", {{"HOME", ""}, {"USERPROFILE", "/up"}}, "/pw", "/pw",
         std::nullopt, std::nullopt},
        {"relative", {{"HOME", "rel/x"}}, "/pw", "/pw", "rel/x", "rel/x"},
        {"not UTF-8", {{"HOME", "/h\xff"}}, "/pw", "/h\xff", std::nullopt, "/h\xff"},
        {"no password entry", {{"HOME", "rel"}}, std::nullopt, std::nullopt, "rel", "rel"},
        {"nothing at all", {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        int passwordReads = 0;
        // Stands in for the environment, so the result does not depend on the machine. A variable
        // that is set but empty is kept apart from one that is missing.
        const auto variable = [&](const char* name) -> Home {
            auto found = c.variables.find(name);
            return found == c.variables.end() ? Home{} : Home{found->second};
        };
        const auto passwordHome = [&]() -> Home {
            ++passwordReads;
            return c.passwordHome;
        };
        EXPECT_EQ(paths::homeFolder(paths::applicationHomeRule(), variable, passwordHome), c.application)
            << c.what;
        EXPECT_EQ(paths::homeFolder(paths::searchServiceHomeRule(), variable, passwordHome),
                  c.searchService)
            << c.what;
        EXPECT_EQ(paths::homeFolder(paths::sessionPackerHomeRule(), variable, passwordHome),
                  c.sessionPacker)
            << c.what;
        // Only the application's rule ever asks the password database.
        EXPECT_LE(passwordReads, 1) << c.what;
    }
}

// The application's form is standardised, "/" without $HOME or an entry, and
// the process's own readers agree with the password database.
TEST(Paths, HomeDirectoryOfTheProcess) {
    // Kept so that the variable can be put back at the end, as it belongs to the whole process and
    // later tests would see the change.
    const std::optional<std::string> saved = paths::environmentVariable("HOME");
    const std::optional<paths::UserEntry> user = paths::currentUserEntry();
    // Comes before the first setenv, so a failure that ends the test here leaves HOME as it was.
    ASSERT_TRUE(user && user->home);
    setenv("HOME", "/tmp//home/./a/", 1);
    EXPECT_EQ(paths::homeDirectory(), "/tmp/home/a");
    setenv("HOME", "relative", 1);
    EXPECT_EQ(paths::homeDirectory(), paths::standardized(*user->home));
    unsetenv("HOME");
    EXPECT_EQ(paths::homeDirectory(), paths::standardized(*user->home));
    // If HOME was not set at the start, nothing is to be done: the last step above has just
    // removed it. The checks in between are EXPECTs, so a failed one does not skip this.
    if (saved) {
        setenv("HOME", saved->c_str(), 1);
    }
}

// The home form of the session pages: a path that cannot be resolved whole
// stays exactly as given (unlike resolvingSymlinks above).
TEST(Paths, RealPathOrSameResolvesOnlyAWholeExistingPath) {
    test::TempDir dir;
    dir.mkdir("real/sub");
    dir.symlink("real", "link");
    EXPECT_EQ(paths::realPathOrSame(dir.path("link/sub")), dir.path("real/sub"));
    EXPECT_EQ(paths::realPathOrSame(dir.path("link//sub/")), dir.path("real/sub"));
    // The existing part holds a link, and even that stays unresolved because the end of the path
    // is missing.
    EXPECT_EQ(paths::realPathOrSame(dir.path("link/missing/x")), dir.path("link/missing/x"));
    EXPECT_EQ(paths::realPathOrSame("relative/missing"), "relative/missing");
}

TEST(Json, StrictRequiredAndLenientOptionalKeys) {
    // "big" is the largest unsigned 64-bit value and does not fit a signed one. "f" is written as
    // a fraction but has a whole value, so it is accepted as an integer.
    auto object = json::parse(R"({"a":1,"b":null,"big":18446744073709551615,"s":"x\/y","f":2.0})");
    EXPECT_EQ(json::requireInt64(object, "a"), 1);
    EXPECT_EQ(json::requireUInt64(object, "big"), 18446744073709551615ull);
    EXPECT_EQ(json::requireString(object, "s"), "x/y");
    EXPECT_EQ(json::requireInt64(object, "f"), 2);
    // The optional readers treat null like a missing key, while the required ones throw for both.
    EXPECT_FALSE(json::optionalInt64(object, "b"));
    EXPECT_FALSE(json::optionalInt64(object, "missing"));
    EXPECT_THROW(json::requireInt64(object, "b"), EngineError);
    EXPECT_THROW(json::requireInt64(object, "missing"), EngineError);
    EXPECT_THROW(json::requireString(object, "a"), EngineError);
    EXPECT_THROW(json::requireInt64(object, "big"), EngineError);
    EXPECT_THROW(json::parse("{"), EngineError);
    // Writing does not fail on invalid UTF-8: the byte 0xFF becomes U+FFFD. The slash is escaped
    // as "\/".
    EXPECT_EQ(json::dump(json::Json{{"p", "/a\xFF"}}), "{\"p\":\"\\/a\xEF\xBF\xBD\"}");
}

TEST(JsonWriter, ExactNumbersAndEscapes) {
    JsonWriter out;
    // Both integers are the extremes of their types and would lose digits if they passed through a
    // double. The smallest signed value is spelled as a subtraction because 9223372036854775808
    // alone does not fit the signed type.
    out.beginObject()
        .field("u", uint64_t{18446744073709551615ull})
        .field("i", int64_t{-9223372036854775807 - 1})
        .field("d", 0.1)
        .field("s", std::string_view("a/\"\n\x01"))
        .key("list")
        .beginArray()
        .value(true)
        .null()
        .endArray()
        .endObject();
    EXPECT_EQ(out.text(),
              "{\"u\":18446744073709551615,\"i\":-9223372036854775808,\"d\":0.1,"
              "\"s\":\"a\\/\\\"\\n\\u0001\",\"list\":[true,null]}");
    // Invalid UTF-8 is repaired wherever it starts; slashes stay plain on request.
    std::string text;
    // The stray 0xFF and the cut-off E2 82 at the end are each replaced once, while the valid C3
    // A9 between the escapes is kept. The last argument chooses whether "/" is escaped.
    JsonWriter::appendString(text, "a\"\xC3\xA9\xFF/b\t\xE2\x82", true);
    EXPECT_EQ(text, "\"a\\\"\xC3\xA9\xEF\xBF\xBD\\/b\\t\xEF\xBF\xBD\"");
    // appendString adds to what is there, so the first result has to go before the second is
    // compared.
    text.clear();
    JsonWriter::appendString(text, "/x/\xC3\xA9", false);
    EXPECT_EQ(text, "\"/x/\xC3\xA9\"");
    // Doubles read back bit-exactly.
    double values[] = {1.0 / 3.0, 786000000.123456789, 5e-324, 1e300};
    for (double v : values) {
        std::string text;
        JsonWriter::appendDouble(text, v);
        // Exact equality is meant here; a tolerance would hide a lost last digit.
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
    }
}

TEST(AtomicFile, PublishesWithoutReplacingAndReadsRegularFilesOnly) {
    test::TempDir dir;
    std::string target = dir.path("record.json");
    // NoReplace succeeds here because the target does not exist yet. No mode is given, so the next
    // check also fixes the default: readable and writable by the owner alone.
    files::writeAtomically(target, "one", files::Publish::NoReplace);
    struct stat st{};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    try {
        files::writeAtomically(target, "two", files::Publish::NoReplace);
        // Reached only if no error was thrown. FAIL returns from the test rather than throwing, so
        // the handler below does not see it.
        FAIL() << "an existing file must not be replaced";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), EEXIST);
    }
    // The refused write must have left the first text whole.
    EXPECT_EQ(files::readRegularFile(target, 100), "one");
    files::writeAtomically(target, "three", files::Publish::Replace);
    EXPECT_EQ(files::readRegularFile(target, 100), "three");
    EXPECT_EQ(dir.list().size(), 1u) << "no temporary is left behind";

    dir.symlink("record.json", "link.json");
    // The link leads to a file that was read a moment ago, so the refusal is due to the link
    // itself.
    EXPECT_THROW(files::readRegularFile(dir.path("link.json"), 100), EngineError);
    // "three" has 5 bytes. A file above the limit is an error and is not cut to the first 2.
    EXPECT_THROW(files::readRegularFile(target, 2), EngineError);
    // An empty name gives the test folder, which is not a regular file.
    EXPECT_THROW(files::readRegularFile(dir.path(""), 100), EngineError);
}

TEST(DefaultsStore, KeepsValueTypesAcrossReload) {
    test::TempDir dir;
    // Neither folder exists yet, so the first change has to create both.
    std::string file = dir.path("cfg/Zizarer/defaults.json");
    {
        // The block ends this store before the next one opens the file, so the values below can
        // only have come from disk.
        DefaultsStore store(file);
        EXPECT_FALSE(store.boolValue("binaryStorageUnits"));
        store.set("binaryStorageUnits", false);
        store.set("scanWorkerCount", 8);
        store.set("name", "x");
    }
    DefaultsStore again(file);
    // Two different things are checked: that a value is there, and that it is false. A saved false
    // must not be confused with a setting that was never made.
    ASSERT_TRUE(again.boolValue("binaryStorageUnits"));
    EXPECT_FALSE(*again.boolValue("binaryStorageUnits"));
    EXPECT_EQ(again.integerValue("scanWorkerCount"), 8);
    EXPECT_FALSE(again.boolValue("scanWorkerCount")) << "an integer is not a Boolean";
    EXPECT_EQ(again.stringValue("name"), "x");
    again.remove("name");
    EXPECT_FALSE(again.stringValue("name"));
}

// A change whose disk write is held until the test lets it go: the write
// stands for a slow sync on a busy disk.
struct HeldDiskWrite {
    std::promise<void> started;
    std::promise<void> released;
    // Made from released, so it must be declared after it: members are initialised in the order of
    // their declaration.
    std::shared_future<void> release = released.get_future().share();
    bool hold = false;

    DefaultsStore::DocumentWriter writer() {
        return [this](const std::string& path, const std::string& text) {
            // Clears the flag as it reads it, so one write is held and the later ones go straight
            // through. A second set_value on the same promise would throw.
            if (std::exchange(hold, false)) {
                started.set_value();
                release.wait();
            }
            files::writeAtomically(path, text, files::Publish::Replace, 0600);
        };
    }
};

TEST(DefaultsStore, ReadersGoOnWhileAChangeIsWritten) {
    test::TempDir dir;
    HeldDiskWrite disk;
    DefaultsStore store(dir.path("defaults.json"), disk.writer());
    // Both are written before hold is set, so they pass at once and give the readers something to
    // find.
    store.set("kept", 1);
    store.set("changed", 1);

    disk.hold = true;
    std::thread writer([&] { store.set("changed", 2); });
    // From here on the change is known to be in the middle of its write, so the reads below cannot
    // slip in before it.
    disk.started.get_future().wait();
    // Runs on a thread of its own, so that a blocked reader shows as a timeout and does not hang
    // the test before the write is let go.
    auto read = std::async(std::launch::async, [&] {
        return std::pair(store.integerValue("kept"), store.integerValue("changed"));
    });
    // Not a speed limit: a reader that waits for the held write never ends.
    const std::future_status status = read.wait_for(std::chrono::seconds(20));
    // The write is released and the thread joined before the ASSERT. If it returned earlier, the
    // destructor of a thread that is still joinable would end the whole process.
    disk.released.set_value();
    writer.join();
    ASSERT_EQ(status, std::future_status::ready) << "a reader waited for the disk";
    EXPECT_EQ(read.get(), std::pair(std::optional<int64_t>(1), std::optional<int64_t>(1)))
        << "the value before the change, until it is written";
    EXPECT_EQ(store.integerValue("changed"), 2);
    // A new store reads the file, so this shows that the held change reached the disk as well as
    // memory.
    EXPECT_EQ(DefaultsStore(dir.path("defaults.json")).integerValue("changed"), 2);
}

TEST(DefaultsStore, ChangesWrittenOneAtATimeAllLand) {
    test::TempDir dir;
    HeldDiskWrite disk;
    DefaultsStore store(dir.path("defaults.json"), disk.writer());
    disk.hold = true;
    std::thread first([&] { store.set("first", 1); });
    disk.started.get_future().wait();
    // Made while the first is written, the second change waits for it and
    // writes over it. The pause gives a second change that did not wait the
    // time to land first (the test passes either way when it waits).
    auto second = std::async(std::launch::async, [&] { store.set("second", 2); });
    // The result is ignored: a timeout is what is expected while the first write is held.
    second.wait_for(std::chrono::milliseconds(200));
    disk.released.set_value();
    first.join();
    // get() also rethrows whatever the second change may have thrown, which would otherwise go
    // unnoticed.
    second.get();
    EXPECT_EQ(store.integerValue("first"), 1);
    EXPECT_EQ(store.integerValue("second"), 2);
    DefaultsStore again(dir.path("defaults.json"));
    // The whole document is written each time, so a second change built on a copy from before the
    // first would have dropped "first" from the file.
    EXPECT_EQ(again.integerValue("first"), 1);
    EXPECT_EQ(again.integerValue("second"), 2);
}

TEST(DefaultsStore, AFailedWriteKeepsTheValueBeforeIt) {
    test::TempDir dir;
    bool fail = false;
    // The flag is captured by reference, so the test can make the same store fail and recover. The
    // error comes before the file is touched, as with a full disk.
    DefaultsStore store(dir.path("defaults.json"), [&fail](const std::string& path, const std::string& text) {
        if (fail) {
            throw EngineError::posix(ENOSPC);
        }
        files::writeAtomically(path, text, files::Publish::Replace, 0600);
    });
    store.set("name", "before");
    fail = true;
    EXPECT_THROW(store.set("name", "after"), EngineError);
    EXPECT_THROW(store.remove("name"), EngineError);
    // Neither the new value nor the removal may show in memory when its write has failed.
    EXPECT_EQ(store.stringValue("name"), "before");
    fail = false;
    // A later change writes the whole document. Had "after" or the removal stayed in memory, this
    // write would carry it to disk, which the next check would find.
    store.set("other", 1);
    EXPECT_EQ(DefaultsStore(dir.path("defaults.json")).stringValue("name"), "before");
}

TEST(PopulatedMemory, EveryByteOfEverySizeIsUsable) {
    // Around the thresholds where the memory comes from the heap, from a
    // populated mapping and from a mapping trimmed to huge-page bounds.
    for (size_t bytes : {size_t{1} << 20, (size_t{2} << 20) - 1, size_t{2} << 20, (size_t{3} << 20) + 5,
                         size_t{7} << 20}) {
        // Two blocks are alive at the same time, so memory handed out twice would show as one
        // overwriting the other.
        auto first = allocatePopulated<unsigned char>(bytes);
        auto second = allocatePopulated<unsigned char>(bytes);
        for (size_t i = 0; i < bytes; i += 4096) {
            // One byte in each 4096 is stamped with its page number, cut to 8 bits, and the second
            // block gets the complement: page 3 holds 0x03 in one and 0xFC in the other.
            first[i] = static_cast<unsigned char>(i >> 12);
            second[i] = static_cast<unsigned char>(~(i >> 12));
        }
        // The last byte is written on its own, because the steps of 4096 miss it for these sizes.
        // With 3 MiB + 5 bytes the last stamp lies 4 bytes before it.
        first[bytes - 1] = 0xA5;
        second[bytes - 1] = 0x5A;
        bool intact = true;
        // Stops short of the last byte, which now holds its own mark. The result is gathered in
        // one flag, so a damaged block fails once and not once per page.
        for (size_t i = 0; i < bytes - 1; i += 4096) {
            intact = intact && first[i] == static_cast<unsigned char>(i >> 12) &&
                     second[i] == static_cast<unsigned char>(~(i >> 12));
        }
        EXPECT_TRUE(intact) << bytes;
        EXPECT_EQ(first[bytes - 1], 0xA5) << bytes;
        EXPECT_EQ(second[bytes - 1], 0x5A) << bytes;
    }
}

TEST(PopulatedMemory, FreeHugeBlocksFromTheKernelsFreeLists) {
    // Orders 0..10 of 4 KiB pages: order 9 is one 2 MiB block, order 10 two.
    const std::string machine =
        "Node 0, zone      DMA      0      0      0      0      0      0      0      0      1      1      3 \n"
        "Node 0, zone    DMA32   9980   7955   6010   4825   3214   1951   1209    767    467    175     51 \n"
        "Node 0, zone   Normal     11   4037   1592   7997   8338   5346   3533   2262   1470    926    309 \n";
    struct Case {
        // blocks counts free blocks of the given order, with larger ones counted as what they
        // split into. No value means that the text or the order could not be used, which differs
        // from 0, no block free.
        std::string text;
        int order;
        std::optional<uint64_t> blocks;
        const char* what;
    };
    // For order 9, DMA32 gives 175 + 2 * 51 = 277 and Normal 926 + 2 * 309 = 1544, together 1821;
    // the 1 + 2 * 3 = 7 of DMA are left out. In the short line "5 0 1" at order 0, the one block
    // of order 2 counts as four, so the sum is 9.
    const std::vector<Case> cases{
        {machine, 9, (175 + 2 * 51) + (926 + 2 * 309), "DMA32 and Normal; DMA is kept for devices"},
        {machine, 10, 51 + 309, "the largest order alone"},
        {machine, 11, 0, "an order above every column"},
        {"Node 0, zone   Normal      5      0      1\n", 0, 5 + 4, "a larger block splits into smaller ones"},
        {"Node 0, zone   Normal 0 0 0 0 0 0 0 0 0 0 0\n", 9, 0, "memory full: no free huge page"},
        {"Node 0, zone   Normal\t1\t2\n"
         "Node 1, zone   Normal   3   4", 1, 2 + 4, "every node counts; tabs; no newline at the end"},
        {"", 9, std::nullopt, "empty text"},
        {"garbage without zones\n", 9, std::nullopt, "no zone line"},
        {"Node 0, zone   Normal   1   x2\n", 0, std::nullopt, "a count that is not a number"},
        {"Node 0, zone   Normal   99999999999999999999999\n", 0, std::nullopt, "a count beyond 64 bits"},
        {machine, -1, std::nullopt, "a negative order"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(freeBlocksFromBuddyInfo(c.text, c.order), c.blocks) << c.what;
    }
}
