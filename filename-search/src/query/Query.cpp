// SPDX-License-Identifier: MIT
#include "filename-search/query/Query.h"

#include <re2/re2.h>
#include <stdlib.h>

#include <array>
#include <chrono>
#include <cstring>

#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Utf8.h"
#include "filename-search/index/NameMask.h"
#include "filename-search/query/Units.h"

namespace quarry {

namespace {

// Turns the text of a query into a Query that the searcher can run. parse splits the text into
// words at spaces outside quotes and offers each "key:value" word to filter, which sets a
// constraint; a word that filter does not take is cut at "/" and its pieces go to pushToken as
// terms. A repeated filter replaces the earlier value, except that "ext" and "type" add to one
// shared list. Bad input ends the parse with the EngineError thrown here, so a caller gets a whole
// Query or none.
[[noreturn]] void fail(std::string message) {
    throw diskcore::EngineError("Query", 1, std::move(message));
}

void lowerAscii(std::string& text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
    }
}

struct TypeExtensions {
    std::string_view type;
    std::string_view extensions;  // space-separated
};

// The lists go into `exts` as they stand, so they must be lower case, without dots and parted by
// single spaces; a doubled space would add an empty extension.
constexpr std::array<TypeExtensions, 8> kTypes = {{
    {"image", "png jpg jpeg gif heic heif webp tiff tif bmp svg raw cr2 cr3 nef arw dng psd ico icns avif jxl"},
    {"video", "mp4 mov m4v mkv avi webm wmv flv mpg mpeg 3gp hevc"},
    {"audio", "mp3 m4a aac wav flac aiff aif ogg opus alac caf mid midi m4r"},
    {"doc", "pdf doc docx pages txt md rtf odt key ppt pptx numbers xls xlsx csv epub tex"},
    {"code", "rs c h cc cpp hpp m mm swift go py js mjs cjs ts tsx jsx java kt rb php cs sh zsh bash "
             "fish lua sql html css scss json yaml yml toml xml vue svelte zig nim hs ml ex exs erl "
             "clj dart r jl metal glsl wgsl proto graphql nix"},
    {"archive", "zip tar gz tgz bz2 xz 7z rar dmg pkg iso zst lz4 xip"},
    {"font", "ttf otf woff woff2 ttc dfont"},
    {"app", "app"},
}};

// Calls `each` for every comma-separated piece (empty pieces included).
template <typename F>
void forEachPiece(std::string_view value, char separator, F each) {
    // "a,,b" gives "a", "" and "b", and an empty value gives one empty piece.
    size_t i = 0;
    while (true) {
        size_t j = value.find(separator, i);
        if (j == std::string_view::npos) {
            each(value.substr(i));
            return;
        }
        each(value.substr(i, j - i));
        i = j + 1;
    }
}

std::shared_ptr<const re2::RE2> compilePattern(std::string_view value) {
    re2::RE2::Options options;
    options.set_log_errors(false);
    // The flag makes the pattern ignore case. It becomes part of pattern(), which NameKey::of
    // stores for comparing queries.
    const std::string source = "(?i)" + std::string(value);
    auto re = std::make_shared<re2::RE2>(source, options);
    if (!re->ok()) {
        fail(re->error());
    }
    return re;
}

std::string resolveFolder(std::string_view value, std::string_view home) {
    // Only the "~" is replaced: "~/src" with home "/Users/me" becomes "/Users/me/src".
    if (value.starts_with("~")) {
        return canonicalFolder(std::string(home) + std::string(value.substr(1)));
    }
    return canonicalFolder(value);
}

uint64_t parseLimit(std::string_view value) {
    // "+5" reads as 5, while a lone "+" leaves nothing and fails below.
    if (value.starts_with("+")) {
        value.remove_prefix(1);
    }
    if (value.empty()) {
        fail("bad limit");
    }
    uint64_t v = 0;
    for (char c : value) {
        if (c < '0' || c > '9') {
            fail("bad limit");
        }
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests for overflow before multiplying. With v at 1844674407370955161, a digit of 5 still
        // fits and gives UINT64_MAX, while a 6 is refused.
        if (v > (UINT64_MAX - digit) / 10) {
            fail("bad limit");
        }
        v = v * 10 + digit;
    }
    return v;
}

std::vector<std::string> splitWords(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    bool quoting = false;
    for (char c : text) {
        // Quotes are dropped and may open inside a word, so in:"/My Files" stays one word with its
        // space. An unclosed quote runs to the end of the text.
        if (c == '"') {
            quoting = !quoting;
        } else if (c == ' ' && !quoting) {
            if (!word.empty()) {
                words.push_back(std::move(word));
                // A moved-from string has an unspecified value, so it is cleared before the next
                // word is gathered.
                word.clear();
            }
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) {
        words.push_back(std::move(word));
    }
    return words;
}

}  // namespace

std::string canonicalFolder(std::string_view path) {
    std::string result(path);
    // A NUL byte would cut the C string short and resolve some other path, so such text skips
    // realpath. When realpath fails, for instance on a missing folder, the text is kept as given.
    if (result.find('\0') == std::string::npos) {
        if (char* real = ::realpath(result.c_str(), nullptr)) {
            result = diskcore::utf8::sanitized(real);
            ::free(real);
        }
    }
    // Strips "/" down to "", which suits the folder test in overlayHit: it looks for the "/" that
    // follows the folder.
    while (!result.empty() && result.back() == '/') {
        result.pop_back();
    }
    return result;
}

uint32_t nowSeconds() {
    using namespace std::chrono;
    const auto seconds = duration_cast<std::chrono::seconds>(system_clock::now().time_since_epoch()).count();
    return seconds < 0 ? 0 : static_cast<uint32_t>(static_cast<uint64_t>(seconds));
}

size_t Query::positiveCount() const {
    size_t n = 0;
    for (const Token& t : tokens) {
        n += t.negated ? 0 : 1;
    }
    return n;
}

void Query::pushToken(std::string_view piece) {
    Token token;
    // The "!" is read first and can precede one mode mark: "!^tmp" is a negated Prefix. Only one
    // mode is taken, so "^a$" is a Prefix with the text "a$".
    if (piece.starts_with("!")) {
        token.negated = true;
        piece.remove_prefix(1);
    }
    if (piece.starts_with("^")) {
        piece.remove_prefix(1);
        token.mode = Mode::Prefix;
    } else if (piece.starts_with("'")) {
        piece.remove_prefix(1);
        token.mode = Mode::Substring;
    } else if (piece.ends_with("$")) {
        piece.remove_suffix(1);
        token.mode = Mode::Suffix;
    } else {
        // A plain negated term is a Substring, since excluding by Fuzzy would drop far more names
        // than the user typed.
        token.mode = token.negated ? Mode::Substring : Mode::Fuzzy;
    }
    // A mark with nothing beside it, such as "!" or "^", adds no term.
    if (piece.empty()) {
        return;
    }
    if (!token.negated) {
        // The searcher scores at most this many; a further term is refused
        // rather than silently left out of the search.
        if (m_positiveTokens >= kMaxPositiveTokens) {
            fail("Too many search terms: at most " + std::to_string(kMaxPositiveTokens));
        }
        ++m_positiveTokens;
    }
    token.text.assign(piece);
    // Lowering comes before nameMask, so the bits are taken from the same text that is stored in
    // the token.
    lowerAscii(token.text);
    token.bits = nameMask(token.text) & kClassBits;
    // The class of the first byte leaves tailBits, even if that byte comes again later in the
    // text, and startBit stands in for it.
    if (token.mode == Mode::Fuzzy && token.text.size() >= 5) {
        const auto first = static_cast<uint8_t>(token.text[0]);
        token.tailBits = token.bits & ~classBit(first);
        token.startBit = wordStartBit(first);
    }
    tokens.push_back(std::move(token));
}

// Returns false for an unknown key, and parse then treats the whole word as terms, colon included.
// A known key with a bad value throws instead.
bool Query::filter(std::string_view key, std::string_view value, std::string_view home,
                   uint32_t now) {
    if (key == "in") {
        inFolder = resolveFolder(value, home);
    } else if (key == "ext") {
        forEachPiece(value, ',', [&](std::string_view piece) {
            while (piece.starts_with(".")) {
                piece.remove_prefix(1);
            }
            std::string ext(piece);
            lowerAscii(ext);
            exts.push_back(std::move(ext));
        });
    } else if (key == "type") {
        forEachPiece(value, ',', [&](std::string_view piece) {
            for (const TypeExtensions& type : kTypes) {
                if (type.type == piece) {
                    forEachPiece(type.extensions, ' ',
                                 [&](std::string_view ext) { exts.emplace_back(ext); });
                    if (piece == "app") {
                        // Also restricts the query to folders, so a plain file named "*.app" is
                        // left out; a later "kind:" word replaces this.
                        kindFilter = 1;
                    }
                    return;
                }
            }
            fail("unknown type " + std::string(piece));
        });
    } else if (key == "kind") {
        if (value == "f" || value == "file") {
            kindFilter = 0;
        } else if (value == "d" || value == "dir" || value == "folder") {
            kindFilter = 1;
        } else if (value == "l" || value == "link" || value == "symlink") {
            kindFilter = 2;
        } else {
            fail("unknown kind " + std::string(value));
        }
    } else if (key == "size") {
        std::tie(sizeMin, sizeMax) = range(value, parseSize);
    } else if (key == "mtime" || key == "modified") {
        const auto [a, b] = range(value, parseAge);
        // A greater age is an earlier time, so the bounds swap: with now at 1000, ages 100 to 300
        // become the times 700 to 900. Taking the minimum with `now` stops the subtraction at 0,
        // and an open upper age gives 0 as well.
        mtimeMin = b == UINT64_MAX ? 0 : static_cast<uint32_t>(now - std::min<uint64_t>(now, b));
        mtimeMax = static_cast<uint32_t>(now - std::min<uint64_t>(now, a));
    } else if (key == "re") {
        nameRe = compilePattern(value);
    } else if (key == "path") {
        pathRe = compilePattern(value);
    } else if (key == "limit") {
        limit = parseLimit(value);
    } else if (key == "content" || key == "grep") {
        // The three content filters share these two fields, so the last one in the query wins.
        content = std::string(value);
        contentMode = 0;
    } else if (key == "regex") {
        content = std::string(value);
        contentMode = 1;
    } else if (key == "sym" || key == "symbol") {
        content = std::string(value);
        contentMode = 2;
    } else {
        return false;
    }
    return true;
}

Query Query::parse(std::string_view text, std::string_view home) {
    return parse(text, home, nowSeconds());
}

Query Query::parse(std::string_view text, std::string_view home, uint32_t now) {
    if (text.size() > kMaxQueryBytes) {
        fail("Query too long: at most " + std::to_string(kMaxQueryBytes) + " bytes");
    }
    Query query;
    for (const std::string& word : splitWords(text)) {
        // Only the first colon splits, so "re:a:b" has the value "a:b".
        const size_t colon = word.find(':');
        if (colon != std::string::npos &&
            query.filter(std::string_view(word).substr(0, colon),
                         std::string_view(word).substr(colon + 1), home, now)) {
            continue;
        }
        // "src/main" gives the terms "src" and "main"; leading or doubled slashes add nothing.
        forEachPiece(word, '/', [&](std::string_view piece) {
            if (!piece.empty()) {
                query.pushToken(piece);
            }
        });
    }
    return query;
}

}  // namespace quarry
