// SPDX-License-Identifier: MIT
// The searcher against a direct, entry-by-entry reading of the ranking
// rules, on random trees, with every way of splitting the work.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <random>

#include "filename-search/index/CompactSize.h"
#include "filename-search/index/NameMask.h"
#include "filename-search/query/Scoring.h"
#include "support/SearchFixture.h"

namespace quarry {
namespace {

using test::kDay;
using test::kNow;
using test::TreeBuilder;

// The rules read literally, one entry at a time.
std::vector<Hit> reference(const Live& live, const Query& q) {
    const Index& index = live.index();
    // A token's position in pos is its bit in byName and covered and its slot in best, so the
    // query order must be kept. The pointers refer into q.tokens.
    std::vector<const Token*> pos;
    std::vector<const Token*> neg;
    for (const Token& t : q.tokens) {
        (t.negated ? neg : pos).push_back(&t);
    }
    // With one positive token and no negated one, an entry whose name fails is dropped at once, so
    // its folders could change nothing.
    const bool needDirs = pos.size() >= 2 || !neg.empty();
    // Entry 0 is the root, which is not a hit.
    uint32_t begin = 1;
    uint32_t end = index.entryCount();
    if (q.inFolder) {
        // A path that is unknown, or that belongs to something other than a folder, gives an empty
        // result and not an unscoped search.
        auto e = index.lookup(*q.inFolder);
        auto d = e ? index.directoryOf(*e) : std::nullopt;
        if (!d) {
            return {};
        }
        // A subtree is one unbroken run of entry numbers. It starts at the first child, so the
        // folder itself stays out, and an empty folder gives an empty range.
        begin = index.dirFirstChild()[*d];
        end = index.dirSubtreeEnds()[*d];
    }
    auto clamp16 = [](int32_t v) { return std::clamp<int32_t>(v, -32768, 32767); };
    std::vector<Hit> hits;
    for (uint32_t e = begin; e < end; ++e) {
        const std::string_view name = index.name(e);
        const uint64_t mask = nameMask(name);
        int32_t total = 0;
        uint32_t byName = 0;
        for (size_t i = 0; i < pos.size(); ++i) {
            // This tests the optional and not the number, so a score of zero or less still counts
            // as a match.
            if (auto s = tokenScore(name, mask, *pos[i])) {
                byName |= 1u << i;
                // The sum is clamped after each token, not once at the end, and that can show:
                // 32000 + 1000 - 100 gives 32667 here, while clamping the finished sum would give
                // 32767.
                total = std::clamp<int32_t>(total + clamp16(*s), -32768, 32767);
            }
        }
        bool excluded = false;
        for (const Token* t : neg) {
            // With every mask bit set the mask can't reject the name, so the match itself decides
            // on the exclusion.
            excluded = excluded || tokenScore(name, kAllOnes, *t).has_value();
        }
        // One positive token in the name is enough at this point, since folders may cover the
        // others. An entry matched by its folders alone is not a hit, and a query without positive
        // tokens lets every name through.
        if (excluded || (!pos.empty() && byName == 0)) {
            continue;
        }
        if (!q.exts.empty()) {
            // Only the part after the last dot counts, so "a.tar.gz" has the extension gz. A name
            // without a dot fails as soon as an extension is asked for.
            const size_t dot = name.rfind('.');
            bool ok = false;
            for (const auto& ext : q.exts) {
                if (dot != std::string_view::npos && name.size() - dot - 1 == ext.size()) {
                    // Only the name's byte is folded to lower case, 'P' (0x50) to 'p' (0x70), so
                    // the query's extensions must already be lower case.
                    ok = ok || std::equal(ext.begin(), ext.end(), name.begin() + dot + 1,
                                          [](char a, char b) { return a == (b | (b >= 'A' && b <= 'Z' ? 0x20 : 0)); });
                }
            }
            if (!ok) {
                continue;
            }
        }
        if (q.nameRe && !RE2::PartialMatch(name, *q.nameRe)) {
            continue;
        }
        const uint8_t kind = index.entryKinds()[e];
        // Sizes are stored in a compact form, so the limits are compared with what that expands to
        // and not with the exact size.
        const uint64_t size = expandedSize(index.entrySizes()[e]);
        const uint32_t mtime = index.entryMtimes()[e];
        if ((q.kindFilter && *q.kindFilter != (kind & 3)) || size < q.sizeMin || size > q.sizeMax ||
            mtime < q.mtimeMin || mtime > q.mtimeMax) {
            continue;
        }
        int32_t score = total;
        if (needDirs) {
            std::array<int32_t, 4> best{};
            uint32_t covered = 0;
            bool folderExcluded = false;
            // d is a directory number, which dirEntries turns into an entry number for the name.
            // The walk ends at directory 0, so the root's name is never tested.
            for (uint32_t d = index.entryParents()[e]; d != 0; d = index.dirParents()[d]) {
                const std::string_view folder = index.name(index.dirEntries()[d]);
                const uint64_t fm = nameMask(folder);
                for (size_t i = 0; i < pos.size(); ++i) {
                    if (auto s = tokenScore(folder, fm, *pos[i])) {
                        covered |= 1u << i;
                        if (i < 4) {
                            // The best folder counts, not the sum over folders. A negative score
                            // is raised to 0, so a folder match can cover a token without costing
                            // points.
                            best[i] = std::max(best[i], std::max(clamp16(*s), 0));
                        }
                    }
                }
                for (const Token* t : neg) {
                    folderExcluded = folderExcluded || tokenScore(folder, kAllOnes, *t).has_value();
                }
            }
            if (folderExcluded) {
                continue;
            }
            bool missing = false;
            for (size_t i = 0; i < pos.size(); ++i) {
                if (byName & (1u << i)) {
                    continue;
                }
                missing = missing || !(covered & (1u << i));
                // A best folder score of 61 adds 61 * 3 / 4 = 45. From the fifth token on, a
                // folder match adds a flat 6.
                score += i < 4 ? best[i] * 3 / 4 : 6;
            }
            if (missing) {
                continue;
            }
        }
        if (!name.empty() && name[0] == '.') {
            score -= 8;
        }
        if (kind & 4) {
            score -= 8;
        }
        // The comparison is by exact bytes, so ".APP" earns nothing, and neither does a plain
        // file, whose low kind bits are 0.
        if (name.size() >= 4 && name.ends_with(".app") && ((kind & 3) == 1 || (kind & 3) == 2)) {
            score += 25;
        }
        // A time in the future counts as age 0; the unsigned subtraction would otherwise wrap to a
        // huge age and lose the bonus.
        const uint32_t age = mtime > kNow ? 0 : kNow - mtime;
        score += age <= kDay ? 10 : age <= 7 * kDay ? 7 : age <= 30 * kDay ? 4 : age <= 365 * kDay ? 1 : 0;
        score += index.dirPriors()[index.entryParents()[e]];
        // The path test doesn't touch the score, so it can come last, where only entries that
        // passed everything else need their path.
        if (q.pathRe && !RE2::PartialMatch(index.path(e), *q.pathRe)) {
            continue;
        }
        hits.push_back({std::nullopt, score, e});
    }
    // Breaking ties by entry number makes the order complete. Without that, the cut to q.limit
    // could keep different entries than the searcher does.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        return a.score != b.score ? a.score > b.score : a.entryNumber < b.entryNumber;
    });
    if (hits.size() > q.limit) {
        hits.resize(q.limit);
    }
    return hits;
}

TreeBuilder randomTree(uint32_t seed, int entries) {
    // std::mt19937 gives the same sequence everywhere. The rolls use plain modulo because the
    // standard distributions may differ between libraries.
    std::mt19937 rng(seed);
    const char* words[] = {"report", "Report", "repo", "notes", "node_modules", "src", "lib",
                           "main", "tmp", "Tools.app", ".env", "document", "documnet", "My File",
                           "proj", "readme", "build", "x", "a b", "Applications", "DerivedData"};
    const char* exts[] = {"", ".pdf", ".md", ".txt", ".rs", ".PDF", ".app"};
    std::vector<std::string> folders{"/Users/me"};
    TreeBuilder tree;
    for (int i = 0; i < entries; ++i) {
        // This reference points into folders, and the push_back below may move the strings. Use it
        // only before that call; path holds its own copy.
        const std::string& parent = folders[rng() % folders.size()];
        std::string name = std::string(words[rng() % std::size(words)]) + exts[rng() % std::size(exts)];
        // The digit goes behind the extension, so "report.pdf3" no longer passes ext:pdf.
        if (rng() % 3 == 0) {
            name += std::to_string(rng() % 5);
        }
        const std::string path = parent + "/" + name;
        // The + 50 lets a roll below 50 land after kNow, where the age is taken as 0.
        const uint32_t mtime = kNow - static_cast<uint32_t>(rng() % (400 * kDay)) + 50;
        // Widening before the shift keeps the top bits, for sizes up to just under 2^40.
        const uint64_t size = rng() % 3 == 0 ? (uint64_t{rng()} << 8) : rng() % 5000;
        const int kindRoll = static_cast<int>(rng() % 10);
        // Once there are 400 folders, rolls 0 to 2 fall through to the other branch and become
        // plain files.
        if (kindRoll < 3 && folders.size() < 400) {
            tree.add(path + "/", size, mtime);
            folders.push_back(path);
        } else {
            tree.add(path, size, mtime, kindRoll == 3 ? 2 : kindRoll == 4 ? 4 : 0);
        }
    }
    return tree;
}

TEST(SearcherModel, MatchesTheRulesForEveryWayOfSplittingTheWork) {
    const char* queries[] = {
        "report", "repo", "rep", "documnet", "docment", "notes md", "proj readme", "!tmp",
        "report !node_modules", "src lib main", "tools", "ext:pdf", "type:doc report",
        "^rep", "'ort", "md$", "re:^re path:node", "kind:d", "kind:l", "size:>1000 report",
        "mtime:<30d", "a b c d e f g h", "users me report", "env", "in:/Users/me/src report",
        "\"my file\"", "x", "", "app", "limit:3 report", "readme !build proj",
        "ext:PDF,.md,,tar.gz,pdf,rs", "ext:app type:code !^rep", "!^rep !md$ !'ORT !tmp",
        "report !^rep !^r", "!env$ !env !.e", "notes !tes$ !no !s", "!^.env !0 !a$ src",
    };
    for (uint32_t seed : {1u, 2u, 3u}) {
        TreeBuilder tree = randomTree(seed, 1500);
        // All queries of a seed share one Live, so a search may start from name results cached by
        // an earlier one, and those paths are checked against the model as well.
        Live live(tree.build("/Users/me"));
        for (const char* text : queries) {
            Query q = Query::parse(text, "/Users/me", kNow);
            // Set after parsing, so it also replaces the 3 of "limit:3 report".
            q.limit = 40;
            const auto expected = reference(live, q);
            // 0 and 2^40 lie at the two ends of what a tree of 1500 entries could reach, so the
            // searcher is tried on both sides of this limit.
            for (uint64_t selective : {uint64_t{0}, uint64_t{1} << 40}) {
                for (size_t workers : {1u, 3u, 16u}) {
                    SearchTuning tuning;
                    // Must be the time the model uses, or the age bonuses would differ.
                    tuning.now = kNow;
                    tuning.workers = workers;
                    tuning.selectiveLimit = selective;
                    EXPECT_EQ(Searcher(live, tuning).search(q), expected)
                        << "seed " << seed << " query '" << text << "' selective " << selective
                        << " workers " << workers;
                }
            }
        }
    }
}

}  // namespace
}  // namespace quarry
