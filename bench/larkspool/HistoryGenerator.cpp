// SPDX-License-Identifier: MIT
// Writes a synthetic history of both assistants for the packer benchmark:
//   larkspool_history_gen <folder> <total MiB> <largest session MiB> [seed]
//                         [--sessions N] [--subagents] [--archived]
// --sessions stops after N sessions (the total still caps the bytes);
// --subagents writes every sixth Claude session as a subagent transcript
// ("<project>/<parent id>/subagents/agent-<id>.jsonl"); --archived puts every
// fourth Codex session in ".codex/archived_sessions".
// Sessions follow the shapes the real transcripts have (records with ids,
// usage, tool calls and tool output that dominate the bytes). Sizes are drawn
// so that most sessions are small; one session is made exactly as large as
// asked, so peak memory can be compared with the largest session.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "diskcore/foundation/CommandLineCheck.h"

namespace {

namespace fs = std::filesystem;

// Plain lowercase letters only, because the words go unescaped into JSON strings, file paths and
// shell commands. Changing the list changes the text produced for every seed.
const char* kWords[] = {
    "the",    "parser",  "returns", "a",       "value",    "when",      "input",   "is",
    "empty",  "please",  "fix",     "test",    "build",    "function",  "error",   "file",
    "module", "config",  "update",  "check",   "branch",   "commit",    "review",  "cache",
    "client", "server",  "request", "handler", "timeout",  "retry",     "logging", "schema",
    "index",  "query",   "table",   "column",  "migrate",  "deploy",    "release", "version",
    "memory", "thread",  "lock",    "queue",   "worker",   "pipeline",  "token",   "stream",
    "buffer", "decode",  "encode",  "struct",  "pointer",  "refactor",  "rename",  "extract",
    "should", "could",   "would",   "because", "instead",  "therefore", "also",    "then"};

// The one source of randomness for a whole run. All sessions share its sequence, so adding or
// removing a single draw anywhere changes everything generated after it for the same seed.
class Text {
public:
    explicit Text(uint64_t seed) : m_random(seed) {}

    std::string sentence(size_t words) {
        std::string text;
        // Puts spaces between words only, so one word comes back bare and can serve as an
        // identifier or a file name; zero words give an empty string.
        for (size_t i = 0; i < words; ++i) {
            if (i > 0) {
                text += ' ';
            }
            text += kWords[m_random() % std::size(kWords)];
        }
        return text;
    }

    // Code-like lines, escaped for a JSON string.
    std::string code(size_t bytes) {
        std::string text;
        // Adds whole lines until the size is reached, so the result runs over by less than one
        // line.
        while (text.size() < bytes) {
            text += fmt::format("    let {} = {}({}, {});\\n", sentence(1), sentence(1), sentence(1),
                                m_random() % 1000);
        }
        return text;
    }

    uint64_t next() { return m_random(); }

    std::string uuid() {
        // Each mask matches the hex width of its field, so the groups keep their 8-4-4-4-12
        // lengths. The fixed 4 and a sit where a random UUID has its version and variant.
        return fmt::format("{:08x}-{:04x}-4{:03x}-a{:03x}-{:012x}", next() & 0xffffffff,
                           next() & 0xffff, next() & 0xfff, next() & 0xfff,
                           next() & 0xffffffffffff);
    }

private:
    std::mt19937_64 m_random;
};

// Formats the time in UTC, whatever the machine's time zone. The milliseconds are derived from the
// seconds as well: 1704067200 gives 2024-01-01T00:00:00.200Z. Later seconds still give later
// stamps.
std::string stamp(int64_t seconds) {
    time_t t = static_cast<time_t>(seconds);
    struct tm utc{};
    gmtime_r(&t, &utc);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", utc.tm_year + 1900,
                       utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                       seconds % 1000);
}

// One Claude Code transcript of about `bytes` bytes.
void claudeSession(const fs::path& file, const std::string& id, const std::string& cwd,
                   size_t bytes, int64_t start, Text& text) {
    // Needs the parent folder to exist, which main sees to. Binary mode keeps each line feed a
    // single byte, so the count in written matches what is sent to the file.
    std::ofstream out(file, std::ios::binary);
    size_t written = 0;
    int64_t time = start;
    // Holds a ready JSON token: a bare null for the first record, then a uuid with its quotes.
    // That is why the template below puts no quotes around it.
    std::string parent = "null";
    int turn = 0;
    // The size is checked only between records, so a file ends on a complete line and may exceed
    // the request by part of a record. A request of 0 leaves an empty file.
    while (written < bytes) {
        std::string uuid = text.uuid();
        // The fields shared by all four record kinds, without outer braces. Each kind passes this
        // in as an argument, so fmt doesn't parse it again; in the templates themselves a literal
        // brace has to be doubled.
        std::string common = fmt::format(
            R"("parentUuid":{},"isSidechain":false,"userType":"external","cwd":"{}","sessionId":"{}","version":"2.0.14","gitBranch":"main","uuid":"{}","timestamp":"{}")",
            parent, cwd, id, uuid, stamp(time));
        std::string line;
        // Cycles through prompt, tool call, tool output and follow-up command, so every full round
        // of four has the same structure and only the content varies.
        switch (turn++ % 4) {
            case 0:
                line = fmt::format(R"({{{},"type":"user","message":{{"role":"user","content":"{}"}}}})",
                                   common, text.sentence(12 + text.next() % 40));
                break;
            case 1:
                line = fmt::format(
                    R"({{{},"type":"assistant","requestId":"req_{}","message":{{"id":"msg_{}","type":"message","role":"assistant","model":"claude-sonnet-4-5","content":[{{"type":"text","text":"{}"}},{{"type":"tool_use","id":"toolu_{}","name":"Read","input":{{"file_path":"{}/src/{}.rs"}}}}],"stop_reason":"tool_use","usage":{{"input_tokens":{},"cache_creation_input_tokens":{},"cache_read_input_tokens":{},"output_tokens":{}}}}}}})",
                    common, text.next() % 100000, text.next() % 100000,
                    text.sentence(30 + text.next() % 120), text.next() % 100000, cwd,
                    text.sentence(1), text.next() % 5000, text.next() % 2000,
                    text.next() % 90000, text.next() % 900);
                break;
            case 2:
                // The bulk of the file: at least 1,500 to 7,499 bytes of output, against a few
                // dozen words in a prompt.
                line = fmt::format(
                    R"({{{},"type":"user","message":{{"role":"user","content":[{{"tool_use_id":"toolu_1","type":"tool_result","content":"{}"}}]}},"toolUseResult":{{"type":"text","file":{{"numLines":80}}}}}})",
                    common, text.code(1500 + text.next() % 6000));
                break;
            default:
                line = fmt::format(
                    R"({{{},"type":"assistant","message":{{"model":"claude-sonnet-4-5","role":"assistant","content":[{{"type":"tool_use","id":"toolu_2","name":"Bash","input":{{"command":"cargo test {}","description":"run tests"}}}}],"usage":{{"input_tokens":10,"output_tokens":40}}}}}})",
                    common, text.sentence(1));
                break;
        }
        line += '\n';
        out << line;
        written += line.size();
        // Links the next record to this one, making the session a single unbranched chain.
        parent = "\"" + uuid + "\"";
        // Moves on by 7 to 66 seconds, so stamps strictly increase within a file.
        time += 7 + static_cast<int64_t>(text.next() % 60);
    }
}

// One Codex rollout of about `bytes` bytes.
void codexSession(const fs::path& file, const std::string& id, size_t bytes, int64_t start,
                  Text& text) {
    std::ofstream out(file, std::ios::binary);
    int64_t time = start;
    // The two opening records share the start time. The separate "\n" literals are real line
    // breaks, which a raw string would write as a backslash and an n.
    std::string head = fmt::format(
        R"({{"timestamp":"{}","type":"session_meta","payload":{{"id":"{}","timestamp":"{}","cwd":"/home/dev/work/svc","originator":"codex_cli_rs","cli_version":"0.46.0","instructions":null}}}})"
        "\n"
        R"({{"timestamp":"{}","type":"turn_context","payload":{{"cwd":"/home/dev/work/svc","approval_policy":"on-request","model":"gpt-5-codex","effort":"medium"}}}})"
        "\n",
        stamp(time), id, stamp(time), stamp(time));
    out << head;
    // The opening records count towards the size, and they are written even when the request is
    // smaller than they are.
    size_t written = head.size();
    int turn = 0;
    while (written < bytes) {
        std::string line;
        switch (turn++ % 4) {
            case 0:
                line = fmt::format(
                    R"({{"timestamp":"{}","type":"response_item","payload":{{"type":"message","role":"user","content":[{{"type":"input_text","text":"{}"}}]}}}})",
                    stamp(time), text.sentence(10 + text.next() % 40));
                break;
            case 1:
                // The arguments value is JSON inside a JSON string. In the raw literal the
                // backslashes reach the file as they stand and keep the inner quotes escaped.
                line = fmt::format(
                    R"({{"timestamp":"{}","type":"response_item","payload":{{"type":"function_call","name":"shell","arguments":"{{\"command\":[\"bash\",\"-lc\",\"rg {}\"]}}","call_id":"call_{}"}}}})",
                    stamp(time), text.sentence(1), text.next() % 100000);
                break;
            case 2:
                line = fmt::format(
                    R"({{"timestamp":"{}","type":"response_item","payload":{{"type":"function_call_output","call_id":"call_1","output":"{}"}}}})",
                    stamp(time), text.code(1500 + text.next() % 6000));
                break;
            default:
                // This turn writes two records with the same stamp, a message and its token count,
                // joined by a line break. Both are in line, so both are counted.
                line = fmt::format(
                    R"({{"timestamp":"{}","type":"response_item","payload":{{"type":"message","role":"assistant","content":[{{"type":"output_text","text":"{}"}}]}}}})"
                    "\n"
                    R"({{"timestamp":"{}","type":"event_msg","payload":{{"type":"token_count","info":{{"total_token_usage":{{"input_tokens":{},"cached_input_tokens":{},"output_tokens":{},"reasoning_output_tokens":{}}}}}}}}})",
                    stamp(time), text.sentence(30 + text.next() % 120), stamp(time),
                    text.next() % 500000, text.next() % 400000, text.next() % 9000,
                    text.next() % 3000);
                break;
        }
        line += '\n';
        out << line;
        written += line.size();
        time += 5 + static_cast<int64_t>(text.next() % 50);
    }
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: larkspool_history_gen FOLDER TOTAL_MIB LARGEST_SESSION_MIB [SEED] [--sessions N] "
        "[--subagents] [--archived]\n";
    // The same three options appear in the usage text, in this list and in the parsing loop below;
    // keep them in step.
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine,
                                          "--sessions= --subagents --archived")) {
        return *exit;
    }
    // Guards the reads of argv[1] to argv[3] below.
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <folder> <total MiB> <largest session MiB> [seed]\n",
                     argv[0]);
        return 2;
    }
    diskcore::cli::Values values(argv[0]);
    fs::path root = argv[1];
    // The shift turns MiB into bytes: 3 becomes 3,145,728. The upper limit of 1,000,000 MiB is
    // about 1.05e12 bytes, which needs a 64-bit size_t.
    size_t total = static_cast<size_t>(values.whole("total MiB", argv[2], 0, 1'000'000)) << 20;
    size_t largest = static_cast<size_t>(values.whole("largest session MiB", argv[3], 0, 1'000'000)) << 20;
    uint64_t seed = 42;
    // A negative value means no limit on the count, while an explicit 0 writes no session at all.
    long long sessions = -1;
    bool subagents = false;
    bool archived = false;
    for (int i = 4; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--sessions" && i + 1 < argc) {
            sessions = values.whole("--sessions", argv[++i], 0, 100'000'000);
        } else if (arg == "--subagents") {
            subagents = true;
        } else if (arg == "--archived") {
            archived = true;
        } else {
            // Whatever is not one of the options is read as the seed, in any position after the
            // third argument; if several are given, the last one counts.
            seed = static_cast<uint64_t>(values.whole("seed", argv[i], 0, INT64_MAX));
        }
    }
    // Asked once all values have been read and before any folder is created, so a refused value
    // leaves the disk untouched.
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    Text text(seed);
    fs::path claude = root / ".claude" / "projects";
    fs::path codex = root / ".codex" / "sessions";
    size_t written = 0;
    int64_t start = 1704067200;  // 2024-01-01
    // The latest Claude session that is not a subagent; subagent transcripts are filed under its
    // id.
    std::string lastClaude;
    // Stops at whichever limit comes first, bytes or sessions. The byte test also keeps total -
    // written above zero in the body, where an unsigned wrap would defeat the cap.
    for (int session = 0; written < total && (sessions < 0 || session < sessions); ++session) {
        // Mostly 20-80 KiB, some 100-400 KiB; session 0 is the largest.
        size_t bytes = session == 0           ? largest
                       : text.next() % 10 < 8 ? 20'000 + text.next() % 60'000
                                              : 100'000 + text.next() % 300'000;
        // Cuts the last session to what is left. This applies to session 0 too: a total of 1 MiB
        // with a largest session of 4 MiB writes one session of 1 MiB.
        bytes = std::min(bytes, total - written);
        std::string id = text.uuid();
        // Sessions start 600 to 4,199 seconds apart in creation order, but a long one may still be
        // running when the next begins.
        start += 600 + static_cast<int64_t>(text.next() % 3600);
        // Two sessions of every three are Claude's; numbers 2, 5, 8, 11 and so on go to Codex.
        if (session % 3 != 2) {
            // The folder name is the working directory with dashes for slashes, so the number here
            // must match the one passed to claudeSession below.
            std::string project = fmt::format("-home-dev-work-project{}", session % 25);
            fs::path file = claude / project / (id + ".jsonl");
            // Picks sessions 4, 10, 16 and so on, all of them Claude's since each leaves 1 when
            // divided by 3. They don't update lastClaude, so a subagent never becomes a parent:
            // session 4 goes under session 3, and session 10 under session 9.
            if (subagents && session % 6 == 4 && !lastClaude.empty()) {
                file = claude / project / lastClaude / "subagents" / ("agent-" + id + ".jsonl");
            } else {
                lastClaude = id;
            }
            fs::create_directories(file.parent_path());
            claudeSession(file, id, "/home/dev/work/project" + std::to_string(session % 25), bytes,
                          start, text);
        } else {
            // The date folders come from the session number, not from its start time: session 5
            // lands in 2024/06/06. Days stop at 28, so each is valid in every month.
            fs::path day = codex / "2024" / fmt::format("{:02}", 1 + session % 12) /
                           fmt::format("{:02}", 1 + session % 28);
            if (archived && session % 12 == 11) {  // every fourth Codex session
                // Archived rollouts lie flat, without date folders. These are the same sessions
                // that would otherwise fill month 12.
                day = root / ".codex" / "archived_sessions";
            }
            fs::create_directories(day);
            codexSession(day / ("rollout-" + id + ".jsonl"), id, bytes, start, text);
        }
        // Adds the size asked for, not the file's real size, which can be slightly larger. The
        // printed total is therefore the sum of requests, and equals the requested total unless
        // --sessions ended the run first.
        written += bytes;
    }
    std::printf("%zu bytes\n", written);
    return 0;
}
