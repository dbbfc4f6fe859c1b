// SPDX-License-Identifier: MIT
// The agent policy document: its records' JSON form, the limits checked when
// it is read and the retention of review requests applied before a write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "agentbridge/security/AgentSecurity.h"
#include "diskcore/foundation/Error.h"
#include "model/agents/AgentJSONFields.h"
#include "model/agents/AgentPolicy.h"

namespace zizarer {
namespace {

using agentbridge::AgentJSON;
using agentbridge::AgentRole;
using Clock = std::chrono::system_clock;

// Sixty-four lower-case hex digits, the shape of a token hash that the reader accepts. The
// upper-case case further down differs from it in nothing but letter case.
const std::string kDigest(64, 'a');

// Builds a session that loads as it stands, with the optional members left out. The number fills
// the last UUID group, so 7 gives an id ending in 000000000007 and sessions of one document differ
// in id and in nothing else.
AgentJSON sessionJSON(int n) {
    char id[40];
    // The id takes 36 characters and its terminator, which fits the 40 bytes.
    std::snprintf(id, sizeof id, "00000000-0000-0000-0000-%012d", n);
    return AgentJSON::Object{{"id", id},       {"name", "Agent"},     {"tokenHash", kDigest},
                             {"role", "guide"}, {"requestedPermissions", AgentJSON::Array{"read"}},
                             {"approvedAt", 10.0}, {"blocked", 0}};
}

// Builds a waiting review request. Its sessionID is fixed at the id of session 1, whether or not
// the document holds that session: documents with requests and no sessions still load. Device and
// inode are given as JSON numbers, so tests built on this also exercise the numeric form.
AgentJSON reviewJSON(int n) {
    char id[40];
    std::snprintf(id, sizeof id, "10000000-0000-0000-0000-%012d", n);
    return AgentJSON::Object{{"id", id},
                             {"sessionID", "00000000-0000-0000-0000-000000000001"},
                             {"agent", "Agent"},
                             {"reason", "old"},
                             {"permanent", false},
                             {"path", "/tmp/x"},
                             {"device", 1},
                             {"inode", 2},
                             {"scanStarted", 1.0},
                             {"requestedAt", 2.0},
                             {"outcome", "Waiting for native review"},
                             {"pending", true}};
}

AgentJSON auditJSON(int n) {
    char id[40];
    std::snprintf(id, sizeof id, "20000000-0000-0000-0000-%012d", n);
    return AgentJSON::Object{{"id", id}, {"at", 3.0}, {"session", "Agent"}, {"action", "zizarer_status"},
                             {"blocked", false}};
}

// The number is part of the client ID, which lets a test see which registrations were kept when
// the list is cut.
AgentJSON registrationJSON(int n) {
    return AgentJSON::Object{{"clientID", "client-" + std::to_string(n)},
                             {"clientName", "Client"},
                             {"redirectURIs", AgentJSON::Array{"http://127.0.0.1:9/cb"}},
                             {"registeredAt", 4.0}};
}

// Assembles a policy from the given number of records per list. A negative registration count
// leaves the oauthRegistrations key out altogether, whereas 0 would write an empty array; this is
// how the other tests check that the key may be missing.
AgentJSON document(int sessions, int reviews, int audit, int roots, int registrations = -1) {
    AgentJSON::Array s, r, a, p, g;
    for (int i = 0; i < sessions; ++i) s.push_back(sessionJSON(i));
    for (int i = 0; i < reviews; ++i) r.push_back(reviewJSON(i));
    for (int i = 0; i < audit; ++i) a.push_back(auditJSON(i));
    for (int i = 0; i < roots; ++i) p.push_back("/root" + std::to_string(i));
    AgentJSON::Object o{{"sessions", s}, {"reviews", r}, {"audit", a}, {"approvedRoots", p}};
    if (registrations >= 0) {
        for (int i = 0; i < registrations; ++i) g.push_back(registrationJSON(i));
        o["oauthRegistrations"] = g;
    }
    return o;
}

// Returns the message with which reading fails, or empty text when the document loads, so callers
// test for empty to mean accepted. An exception of a type not derived from EngineError is not
// caught here and fails the test.
std::string refusal(const AgentJSON& value) {
    try {
        AgentPolicy::fromJSON(value);
    } catch (const diskcore::EngineError& e) {
        return e.what();
    }
    return "";
}

// Each refused case puts one list a single record over its limit and leaves the others empty, so
// the refusal can come from that list alone. The 700 requests equal the 500 waiting and 200
// finished ones that retained() keeps in the retention test, so a list trimmed to both caps still
// fits on reading.
TEST(AgentPolicy, LimitsOnReading) {
    struct Case {
        const char* name;
        int sessions, reviews, audit, roots;
        bool loads;
    };
    const Case cases[] = {
        {"all at their limits", 100, 700, 200, 32, true},  {"101 sessions", 101, 0, 0, 0, false},
        {"701 requests", 0, 701, 0, 0, false},               {"201 audit entries", 0, 0, 201, 0, false},
        {"33 roots", 0, 0, 0, 33, false},                    {"empty", 0, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentJSON doc = document(c.sessions, c.reviews, c.audit, c.roots);
        if (c.loads) {
            AgentPolicy p = AgentPolicy::fromJSON(doc);
            EXPECT_EQ(p.sessions.size(), size_t(c.sessions));
            EXPECT_EQ(p.reviews.size(), size_t(c.reviews));
            EXPECT_TRUE(p.oauthRegistrations.empty());
        } else {
            EXPECT_NE(refusal(doc).find("Agent policy exceeds its limits."), std::string::npos);
        }
    }
}

// One faulty record makes the whole read throw; it is not dropped while the rest loads. Each case
// starts from a valid document with one record of each kind and spoils one thing, then looks for a
// piece of the message: the name of the faulty member, or the general limits text.
TEST(AgentPolicy, RefusesBadRecordsWhole) {
    struct Case {
        const char* name;
        // Changes the members of an otherwise valid document in place.
        std::function<void(AgentJSON::Object&)> spoil;
        const char* message;
    };
    const Case cases[] = {
        {"upper-case digest",
         [](AgentJSON::Object& d) {
             // Copies the members out of the temporary value, which is gone at the end of this
             // statement.
             AgentJSON::Object s = *sessionJSON(1).object();
             // Length and digits stay valid, so the letter case is what gets it refused. The
             // digest is reported with the limits message, not by member name.
             s["tokenHash"] = std::string(64, 'A');
             d["sessions"] = AgentJSON::Array{s};
         },
         "Agent policy exceeds its limits."},
        {"session without blocked",
         [](AgentJSON::Object& d) {
             AgentJSON::Object s = *sessionJSON(1).object();
             // Unlike revokedAt or lastAction, this member has no default: leaving it out is an
             // error.
             s.erase("blocked");
             d["sessions"] = AgentJSON::Array{s};
         },
         "blocked"},
        {"request without outcome",
         [](AgentJSON::Object& d) {
             AgentJSON::Object r = *reviewJSON(1).object();
             r.erase("outcome");
             d["reviews"] = AgentJSON::Array{r};
         },
         "outcome"},
        {"unknown role",
         [](AgentJSON::Object& d) {
             AgentJSON::Object s = *sessionJSON(1).object();
             // Role names in JSON are not the C++ enumerator names: the fixture's "guide" loads,
             // while this spelling is refused.
             s["role"] = "Admin";
             d["sessions"] = AgentJSON::Array{s};
         },
         "role"},
        {"malformed UUID",
         [](AgentJSON::Object& d) {
             AgentJSON::Object a = *auditJSON(1).object();
             a["id"] = "not-a-uuid";
             d["audit"] = AgentJSON::Array{a};
         },
         "id"},
        {"roots missing", [](AgentJSON::Object& d) { d.erase("approvedRoots"); }, "approvedRoots"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so one case's damage does not carry into the next.
        AgentJSON::Object doc = *document(1, 1, 1, 1).object();
        c.spoil(doc);
        EXPECT_NE(refusal(doc).find(c.message), std::string::npos) << refusal(doc);
    }
}

// Too many registrations are cut, not refused as the other lists are. Of 130 the first 100 stay,
// numbers 0 to 99, which is why the last one left is client-99.
TEST(AgentPolicy, OptionalMembersStayAbsentAndRegistrationsAreCut) {
    AgentPolicy p = AgentPolicy::fromJSON(document(1, 0, 0, 0, 130));
    ASSERT_EQ(p.sessions.size(), 1u);
    const AgentSession& s = p.sessions[0];
    EXPECT_FALSE(s.revokedAt || s.lastAction || s.lastActionAt || s.oauthClientID || s.connection);
    EXPECT_EQ(p.oauthRegistrations.size(), 100u);
    EXPECT_EQ(p.oauthRegistrations.back().clientID, "client-99");
    const AgentJSON written = p.json();
    const auto& again = *written["sessions"].array()->front().object();
    for (const char* key : {"revokedAt", "lastAction", "lastActionAt", "oauthClientID", "connection"}) {
        // An unset optional is written as no key at all, not as null.
        EXPECT_EQ(again.count(key), 0u) << key;
    }
    // Dates are seconds since 2001, written back as read.
    EXPECT_EQ(again.at("approvedAt").number(), 10.0);
    // Reading what was written and writing it again must give the same document, so saving a
    // policy repeatedly does not alter it.
    EXPECT_EQ(AgentPolicy::fromJSON(p.json()).json(), p.json());
}

// A review request as the application wrote it before identities became
// text: device and inode as JSON numbers.
constexpr const char* kNumericIdentities =
    R"({"approvedRoots":[],"audit":[],"reviews":[{"agent":"Agent","device":2049,)"
    R"("id":"10000000-0000-0000-0000-000000000007","inode":9007199254740993,)"
    R"("outcome":"Waiting for native review","path":"/home/me/x","pending":true,)"
    R"("permanent":false,"reason":"old","requestedAt":2,"scanStarted":1,)"
    R"("sessionID":"00000000-0000-0000-0000-000000000001"}],"sessions":[]})";

// Device and inode use the full unsigned 64-bit range, but a JSON number read as a double is exact
// only up to 2^53. Writing decimal text avoids the loss, while the reader still takes numbers so
// that existing files load.
TEST(AgentPolicy, IdentitiesAreWrittenAsDecimalTextAndReadInBothForms) {
    // Written as text, read back exactly, beyond what a double holds.
    AgentPolicy policy = AgentPolicy::fromJSON(document(0, 1, 0, 0));
    // 2^63 is 9223372036854775808, so this is 9223372036854775813: too large for a signed 64-bit
    // integer, and a double would lose the final 5.
    policy.reviews[0].inode = (uint64_t{1} << 63) + 5;
    // The largest value that must survive; the case "beyond 64 bits" below is this number plus
    // one.
    policy.reviews[0].device = UINT64_MAX;
    const std::string text = policy.json().encoded();
    EXPECT_NE(text.find(R"("inode":"9223372036854775813")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("device":"18446744073709551615")"), std::string::npos) << text;
    AgentPolicy back = AgentPolicy::fromJSON(AgentJSON::decode(text));
    EXPECT_EQ(back.reviews[0].inode, (uint64_t{1} << 63) + 5);
    EXPECT_EQ(back.reviews[0].device, UINT64_MAX);
    EXPECT_EQ(back.json().encoded(), text);

    // A file of the numeric form still loads (2^53 + 1 was already rounded
    // when it was written), and is written back as text.
    AgentPolicy old = AgentPolicy::fromJSON(AgentJSON::decode(kNumericIdentities));
    ASSERT_EQ(old.reviews.size(), 1u);
    EXPECT_EQ(old.reviews[0].device, 2049u);
    // The text holds 9007199254740993, which lies midway between two doubles. Rounding to even
    // gives 9007199254740992, so the loaded inode is one less than the digits in the file.
    EXPECT_EQ(old.reviews[0].inode, uint64_t{1} << 53);
    EXPECT_NE(old.json().encoded().find(R"("inode":"9007199254740992")"), std::string::npos);

    struct Case {
        const char* name;
        // Held as a JSON value so that a case can supply text, a number or a flag.
        AgentJSON inode;
        bool loads;
    };
    // Text must be plain decimal digits within 64 bits: no sign, space, prefix or exponent, and
    // not empty. A number must be whole and not negative, and a flag does not count as 0 or 1.
    const Case cases[] = {
        {"zero as text", "0", true},
        {"negative text", "-1", false},
        {"signed text", "+1", false},
        {"empty text", "", false},
        {"beyond 64 bits", "18446744073709551616", false},
        {"hexadecimal", "0x10", false},
        {"space around", " 5", false},
        {"exponent", "1e3", false},
        {"negative number", -1, false},
        {"fraction", 1.5, false},
        {"a flag", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentJSON::Object doc = *document(0, 1, 0, 0).object();
        AgentJSON::Object review = *reviewJSON(1).object();
        review["inode"] = c.inode;
        doc["reviews"] = AgentJSON::Array{review};
        EXPECT_EQ(refusal(doc).empty(), c.loads) << refusal(doc);
        if (!c.loads) {
            // The message must name the member, so that a refusal for some other reason does not
            // pass for this one.
            EXPECT_NE(refusal(doc).find("inode"), std::string::npos);
        }
    }
}

// A session may do what it asked for and its role allows, and neither side widens the other: an
// Admin who asked for "read" gets just that, and a Guide who asked for five permissions loses both
// removal requests.
TEST(AgentPolicy, SessionPermissions) {
    AgentSession s;
    s.role = AgentRole::Admin;
    s.requestedPermissions = {"read"};
    EXPECT_EQ(s.permissions(), (agentbridge::PermissionSet{"read"}));
    s.role = AgentRole::Guide;
    s.requestedPermissions = {"read", "scan", "navigate", "request_trash", "request_permanent"};
    EXPECT_EQ(s.permissions(), (agentbridge::PermissionSet{"navigate", "read", "scan"}));
    // Revocation overrides everything: role and requested permissions are unchanged here, yet
    // nothing is granted.
    s.revokedAt = Clock::now();
    EXPECT_TRUE(s.permissions().empty());
}

// Makes requests dated from the given time onward, so index 0 is the oldest when the step is
// positive. The id begins with 1 for pending or 0 for finished, followed by the index: "0-50" is
// the finished request at index 50.
std::vector<AgentReviewRequest> requests(int count, bool pending, Clock::time_point from, std::chrono::seconds step) {
    std::vector<AgentReviewRequest> out;
    for (int i = 0; i < count; ++i) {
        AgentReviewRequest r;
        r.id = std::to_string(pending) + "-" + std::to_string(i);
        r.pending = pending;
        r.requestedAt = from + step * i;
        out.push_back(r);
    }
    return out;
}

// Waiting and finished requests are trimmed by separate rules and in opposite directions. Waiting
// ones keep the earliest 500, so a flood of new requests cannot push out those already queued.
// Finished ones keep the newest 200 and are dropped once too old.
TEST(AgentPolicy, RetentionOfReviewRequests) {
    const auto now = Clock::now();
    const auto day = std::chrono::hours(24);
    struct Case {
        const char* name;
        std::vector<AgentReviewRequest> input;
        size_t pending, finished;
        // The id of the oldest request left, which shows the end from which the list was cut.
        std::string firstKept;
    };
    auto concat = [](auto a, const auto& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // In the first case "1-0" survives, so the cut fell on the late end. With 250 finished,
    // indexes 0 to 49 go and 50 to 249 stay, making "0-50" the first. The future-dated one has a
    // negative age, which must not be taken for a very large one.
    const Case cases[] = {
        {"600 pending keep the 500 earliest", requests(600, true, now - day, std::chrono::seconds(1)), 500, 0, "1-0"},
        {"finished of 8 days ago are dropped",
         concat(requests(3, false, now - 8 * day, std::chrono::seconds(1)), requests(2, true, now, std::chrono::seconds(1))),
         2, 0, "1-0"},
        {"250 finished this week keep the 200 newest", requests(250, false, now - day, std::chrono::seconds(1)), 0, 200,
         "0-50"},
        {"a finished request dated in the future counts as recent", requests(1, false, now + day, std::chrono::seconds(1)),
         0, 1, "0-0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto kept = AgentPolicy::retained(c.input, now);
        size_t pending = std::count_if(kept.begin(), kept.end(), [](const auto& r) { return r.pending; });
        EXPECT_EQ(pending, c.pending);
        EXPECT_EQ(kept.size() - pending, c.finished);
        // Stops here when nothing was kept, since front() on an empty list is undefined.
        ASSERT_FALSE(kept.empty());
        EXPECT_EQ(kept.front().id, c.firstKept);
        EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end(),
                                   [](const auto& a, const auto& b) { return a.requestedAt < b.requestedAt; }));
    }
}

// The finished request comes first in the input and both carry the same date, so a stable sort by
// date alone would leave it first. The pending one must be put ahead on purpose.
TEST(AgentPolicy, EqualDatesKeepPendingFirst) {
    const auto now = Clock::now();
    auto input = requests(1, false, now, std::chrono::seconds(0));
    auto pending = requests(1, true, now, std::chrono::seconds(0));
    input.insert(input.end(), pending.begin(), pending.end());
    auto kept = AgentPolicy::retained(input, now);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_TRUE(kept[0].pending);
}

}  // namespace
}  // namespace zizarer
