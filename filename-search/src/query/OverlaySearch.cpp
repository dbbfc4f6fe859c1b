// SPDX-License-Identifier: MIT
// The overlay half of a search: entries kept by path beside the index.
#include <re2/re2.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <unordered_map>

#include "filename-search/query/Scoring.h"
#include "query/SearchParts.h"

namespace quarry {

namespace {

using OverlayPair = std::pair<const std::string, OEnt>;

// Scores one overlay pair; nothing when it is not a hit.
std::optional<Hit> overlayHit(const OverlayPair& pair, const Query& q, const QueryTokens& tokens,
                              uint32_t now,
                              std::unordered_map<std::string, DirMatch>& folders) {
    const std::string& path = pair.first;
    const OEnt& ent = pair.second;
    if (q.inFolder) {
        const std::string& f = *q.inFolder;
        // The "/" must follow the folder directly, so "/a/bc" is not inside "/a/b", and the folder
        // itself is no hit. The size test comes first and keeps path[f.size()] in range. A root
        // folder arrives here as "" and takes in every path that starts with "/".
        if (!(path.size() > f.size() && path.starts_with(f) && path[f.size()] == '/')) {
            return std::nullopt;
        }
    }
    const size_t slash = path.rfind('/');
    const std::string_view name =
        slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
    const std::string_view parent =
        slash == std::string::npos ? std::string_view() : std::string_view(path).substr(0, slash);
    // A path ending in "/" has no name. Leaving here also makes name.front() further down valid.
    if (name.empty()) {
        return std::nullopt;
    }
    // The low two bits of the flags hold the kind, in the numbers Query::filter sets: 0 file, 1
    // folder, 2 link.
    if (q.kindFilter && *q.kindFilter != (ent.flags & 3)) {
        return std::nullopt;
    }
    if (!tokens.extensions.empty() && !tokens.extensions.matches(name)) {
        return std::nullopt;
    }
    if (ent.size < q.sizeMin || ent.size > q.sizeMax || ent.mtime < q.mtimeMin ||
        ent.mtime > q.mtimeMax) {
        return std::nullopt;
    }
    // One positive term must match the name itself. Folder names may supply the other terms, but
    // an entry is no hit through its folders alone.
    if (!tokens.positive.empty() &&
        std::none_of(tokens.positive.begin(), tokens.positive.end(), [&](const Token* t) {
            return quickTest(*t, ent.mask) && tokenScore(name, ent.mask, *t).has_value();
        })) {
        return std::nullopt;
    }
    if (tokens.exclusions.excludes(name)) {
        return std::nullopt;
    }
    // Entries of one folder share its dirMatch result. The map belongs to a single chunk, so it
    // needs no lock.
    auto cached = folders.find(std::string(parent));
    if (cached == folders.end()) {
        cached = folders.emplace(std::string(parent), dirMatch(q, parent)).first;
    }
    const DirMatch& dirs = cached->second;
    if (dirs.excluded) {
        return std::nullopt;
    }
    int64_t sum = 0;
    bool byName = false;
    // A term counts with its name score, or else with three quarters of its folder score: 20 from
    // a folder adds 15. A term found in neither drops the entry.
    for (size_t i = 0; i < tokens.positive.size(); ++i) {
        if (const Score s = tokenScore(name, ent.mask, *tokens.positive[i])) {
            byName = true;
            sum += *s;
        } else if (dirs.matched[i]) {
            sum += dirs.score[i] * 3 / 4;
        } else {
            return std::nullopt;
        }
    }
    if (!tokens.positive.empty() && !byName) {
        return std::nullopt;
    }
    if ((q.nameRe && !RE2::PartialMatch(name, *q.nameRe)) ||
        (q.pathRe && !RE2::PartialMatch(path, *q.pathRe))) {
        return std::nullopt;
    }
    int64_t score = sum + ent.boost + recencyBonus(now, ent.mtime);
    if (name.front() == '.') {
        score -= 8;
    }
    if (ent.flags & 4) {
        score -= 8;
    }
    // Only a folder or link named "*.app" gains the bonus; a plain file of that name does not.
    if (name.size() > 3 && name.ends_with(".app") && ((ent.flags & 3) == 1 || (ent.flags & 3) == 2)) {
        score += 25;
    }
    Hit hit;
    hit.path = path;
    // The sum is kept in 64 bits and clamped at the end, so many terms cannot wrap the 32-bit
    // score.
    hit.score = static_cast<int32_t>(std::clamp<int64_t>(score, INT32_MIN, INT32_MAX));
    hit.entryNumber = Hit::kOverlayEntry;
    return hit;
}

}  // namespace

std::vector<Hit> Searcher::searchOverlay(const Query& query) const {
    const uint32_t time = now();
    const auto& overlay = m_live.overlay();
    if (overlay.empty()) {
        return {};
    }
    const QueryTokens tokens(query);
    // Pointers into the overlay, which must not change until the parallel loop is done. Dropping
    // hopeless pairs first means the chunks are sized by the entries that remain to be scored.
    std::vector<const OverlayPair*> kept;
    for (const OverlayPair& pair : overlay) {
        if (tokens.positive.empty() ||
            std::any_of(tokens.positive.begin(), tokens.positive.end(),
                        [&](const Token* t) { return quickTest(*t, pair.second.mask); })) {
            kept.push_back(&pair);
        }
    }
    const Chunking split = chunking(kept.size(), workers());
    // Each task writes only the list of its own chunk, so no lock is needed, and joining the lists
    // by chunk number keeps the order of `kept`.
    std::vector<std::vector<Hit>> folds(split.count);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, split.count, 1), [&](const auto& r) {
        for (size_t c = r.begin(); c != r.end(); ++c) {
            std::unordered_map<std::string, DirMatch> folders;
            const size_t from = std::min(c * split.length, kept.size());
            const size_t to = std::min((c + 1) * split.length, kept.size());
            for (size_t i = from; i < to; ++i) {
                if (auto hit = overlayHit(*kept[i], query, tokens, time, folders)) {
                    folds[c].push_back(std::move(*hit));
                }
            }
        }
    });
    std::vector<Hit> hits;
    for (auto& fold : folds) {
        std::move(fold.begin(), fold.end(), std::back_inserter(hits));
    }
    // Sorting is needed only to choose which hits to cut; a shorter list goes back unsorted and
    // finalMerge orders it by score. Equal scores fall back to the path, so the cut does not
    // depend on the overlay's own order.
    if (hits.size() > query.limit) {
        std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
            if (a.score != b.score) {
                return a.score > b.score;
            }
            return *a.path < *b.path;
        });
        hits.resize(static_cast<size_t>(query.limit));
    }
    return hits;
}

}  // namespace quarry
