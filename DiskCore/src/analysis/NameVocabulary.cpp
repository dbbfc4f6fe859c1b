// SPDX-License-Identifier: MIT
#include "analysis/NameVocabulary.h"

#include <unicode/ucasemap.h>

#include <initializer_list>

#include "diskcore/developer/ToolStorage.h"
#include "diskcore/foundation/Utf8.h"

namespace diskcore::vocab {

namespace {

// Maps file and folder names to small ids, and ids to words of property bits, so that a name can
// be classified with one hash lookup and a bit test. The vocabulary is checked and hashed at
// compile time, while the property table is built on first use, partly from the tool profiles. A
// raw name goes through NameLowering, then lookup, and the id indexes properties(). Id 0 means an
// unknown name and has no properties, so callers need no special case for it. Entry 0 of the
// vocabulary is therefore skipped throughout, and names that lookup could not find are rejected
// here.
consteval bool vocabularyIsWellFormed() {
    for (size_t i = 1; i < kNameCount; ++i) {
        if (kNames[i].empty() || kNames[i].size() > kLongestName) {
            return false;
        }
        for (char c : kNames[i]) {
            if (c >= 'A' && c <= 'Z') {
                return false;
            }
        }
        for (size_t j = 1; j < i; ++j) {
            if (kNames[i] == kNames[j]) {
                return false;
            }
        }
    }
    return true;
}
static_assert(vocabularyIsWellFormed(), "vocabulary names are unique, lower-case and short");

// Must stay a power of two, since slots are chosen with the mask kTableSize - 1 instead of a
// division.
constexpr size_t kTableSize = 1024;
// At least half of the slots stay empty. That keeps probe runs short and guarantees that the
// search for an unknown name ends at an empty slot.
static_assert(kTableSize >= 2 * kNameCount);

// 32-bit FNV-1a; the multiplication is meant to wrap. The table and lookup must use the same hash,
// or names would be sought in the wrong slots.
constexpr uint32_t fnv1a(std::string_view text) {
    uint32_t hash = 2166136261u;
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

// Open addressing with linear probing; slot value 0 is empty.
struct LookupTable {
    std::array<NameId, kTableSize> slots{};

    constexpr LookupTable() {
        for (size_t i = 1; i < kNameCount; ++i) {
            size_t slot = fnv1a(kNames[i]) & (kTableSize - 1);
            // A taken slot passes the name on to the next one, and the mask wraps slot 1023 round
            // to 0.
            while (slots[slot] != 0) {
                slot = (slot + 1) & (kTableSize - 1);
            }
            slots[slot] = static_cast<NameId>(i);
        }
    }
};

constexpr LookupTable kTable;

// The position in this list is the bit that reportMarkerBit returns, so reordering it changes the
// meaning of those bits. The result is 16 bits wide, which limits the list to 16 names.
constexpr std::array<NameId, 12> kReportMarkers = {
    id("package.json"), id("cargo.toml"),   id("pyproject.toml"), id("go.mod"),
    id("package.swift"), id("pom.xml"),     id("build.gradle"),   id("build.gradle.kts"),
    id("composer.json"), id("gemfile"),     id("podfile"),        id(".git")};

// Adds the property without clearing others, so a name may stand in several lists: "dart" is both
// a package cache tool and a code extension.
void mark(std::array<uint32_t, kNameCount>& table, std::initializer_list<NameId> names,
          uint32_t property) {
    for (NameId name : names) {
        table[name] |= property;
    }
}

// Fills one word per id, first from the fixed lists and then from the tool profiles. Ids that
// appear in neither keep the value 0.
std::array<uint32_t, kNameCount> buildProperties() {
    std::array<uint32_t, kNameCount> t{};
    mark(t, {id(".cache"), id("caches")}, kPackageCacheParent);
    mark(t,
         {id("npm"), id("pnpm"), id("yarn"), id("pip"), id("uv"), id("homebrew"), id("go-build"),
          id("cocoapods"), id("composer"), id("ccache"), id("sccache"), id("ms-playwright"),
          id("playwright"), id("electron"), id("cypress"), id("puppeteer"), id("coursier"),
          id("ruby"), id("dart"), id("org.swift.swiftpm")},
         kPackageCacheTool);
    mark(t,
         {id("huggingface"), id("torch"), id("whisper"), id("transformers"), id("diffusers"),
          id("sentence-transformers")},
         kModelCacheTool);
    // ".docker" holds Docker Desktop's virtual machine disks on Linux.
    mark(t,
         {id("com.docker.docker"), id("group.com.docker"), id("com.podman.desktop"),
          id("com.utmapp.utm"), id("com.parallels.desktop"), id("com.vmware.fusion"),
          id(".docker")},
         kContainerTool);
    mark(t, {id("vms"), id("vm"), id("disks")}, kContainerVolume);
    mark(t,
         {id(".build"), id(".next"), id(".nuxt"), id(".svelte-kit"), id(".angular"),
          id(".dart_tool"), id("dist"), id("build"), id("deriveddata"), id("target"),
          id("__pycache__"), id(".pytest_cache"), id(".mypy_cache"), id(".ruff_cache"),
          id(".cxx"), id(".externalnativebuild")},
         kBuildDirectory);
    mark(t, {id(".venv"), id("venv"), id(".tox"), id(".nox"), id("__pypackages__")},
         kPythonDirectory);
    mark(t, {id("tmp"), id("temp"), id("temporary")}, kTemporaryName);
    mark(t, {id("dmg"), id("pkg"), id("mpkg"), id("xip"), id("iso"), id("ipsw")},
         kInstallerExtension);
    mark(t, {id("csproj"), id("fsproj"), id("vbproj"), id("sln"), id("slnx")}, kDotnetExtension);
    mark(t, {id(".dart"), id(".pub-cache"), id(".composer"), id(".swiftpm"), id(".sbt"), id(".ivy2")},
         kLanguageCacheParent);
    // Uses the same list as reportMarkerBit, so a name has this property exactly when it also has
    // a bit there.
    for (NameId marker : kReportMarkers) {
        t[marker] |= kReportMarker;
    }
    mark(t,
         {id("package.json"), id("cargo.toml"), id("pyproject.toml"), id("go.mod"),
          id("package.swift"), id("pom.xml"), id("build.gradle"), id("build.gradle.kts"),
          id("pubspec.yaml"), id("build.zig"), id("gemfile"), id("composer.json"),
          id("cmakelists.txt"), id("project.godot"), id("projectsettings"), id("assets"),
          id("requirements.txt"), id("mix.exs"), id("deno.json"), id("deno.jsonc")},
         kKindMarker);
    mark(t,
         {id("mp4"), id("mov"), id("mkv"), id("mp3"), id("wav"), id("flac"), id("jpg"), id("jpeg"),
          id("png"), id("heic"), id("gif"), id("webp")},
         kMediaExtension);
    mark(t,
         {id("pdf"), id("doc"), id("docx"), id("txt"), id("md"), id("rtf"), id("pages"),
          id("xlsx"), id("csv")},
         kDocumentExtension);
    mark(t,
         {id("swift"), id("rs"), id("ts"), id("tsx"), id("js"), id("jsx"), id("py"), id("go"),
          id("c"), id("cpp"), id("h"), id("java"), id("kt"), id("rb"), id("dart"), id("zig")},
         kCodeExtension);

    // The tool data folders: derived from their profiles, so that the fast
    // name test and the path rules can never disagree.
    NameLowering lowering;
    for (const ToolStorageProfile& profile : ToolStorage::profiles()) {
        // The presence of dataEntries decides how a root is marked: with them it is the parent of
        // named entries, without them the root name itself counts.
        uint32_t rootProperty = profile.dataEntries ? kToolEntryParent : kToolRootName;
        for (const std::string& root : profile.roots()) {
            std::string_view last = root;
            // Only the last component of a root is marked, because the table knows single names
            // and not paths. Roots that end in the same component therefore share one word.
            if (size_t slash = last.rfind('/'); slash != std::string_view::npos) {
                last = last.substr(slash + 1);
            }
            t[lookup(lowering.lower(last))] |= rootProperty;
        }
        if (profile.dataEntries) {
            for (const std::string& entry : *profile.dataEntries) {
                // Entries are looked up as written, without lowering, so they match only if the
                // profile already holds them in lower case.
                t[lookup(entry)] |= kToolEntryName;
            }
        }
    }
    // lookup returns 0 for roots and entries outside the vocabulary, so their bits were collected
    // in this word. Clearing it must come after the loop, or unknown names would appear to have
    // tool properties.
    t[0] = 0;
    return t;
}

}  // namespace

const std::array<uint32_t, kNameCount>& properties() {
    // Built once, on the first call; C++ makes the initialisation of a local static thread-safe.
    // Later calls return the same table.
    static const std::array<uint32_t, kNameCount> table = buildProperties();
    return table;
}

// Expects a name that is already lower-case, since the comparison is exact. Empty and overlong
// names are turned away before hashing because the vocabulary holds none.
NameId lookup(std::string_view lowered) {
    if (lowered.empty() || lowered.size() > kLongestName) {
        return 0;
    }
    size_t slot = fnv1a(lowered) & (kTableSize - 1);
    // Different names can share a slot, so the text is compared before an id is returned. Nothing
    // is ever removed from the table, so an empty slot proves that the name is absent.
    while (true) {
        NameId candidate = kTable.slots[slot];
        if (candidate == 0) {
            return 0;
        }
        if (kNames[candidate] == lowered) {
            return candidate;
        }
        slot = (slot + 1) & (kTableSize - 1);
    }
}

// Drops empty pieces, so "/a//b/" gives "a" and "b". The views point into path and are valid only
// as long as its text.
std::vector<std::string_view> splitPath(std::string_view path) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) {
            // Treating the end as a slash emits the last piece and moves start past the size,
            // which ends the loop.
            slash = path.size();
        }
        if (slash > start) {
            pieces.push_back(path.substr(start, slash - start));
        }
        start = slash + 1;
    }
    return pieces;
}

// Gives a single bit by list position: "go.mod" is at index 3 and yields 8. Names outside the list
// yield 0.
uint16_t reportMarkerBit(NameId name) {
    for (size_t i = 0; i < kReportMarkers.size(); ++i) {
        if (kReportMarkers[i] == name) {
            return static_cast<uint16_t>(1u << i);
        }
    }
    return 0;
}

NameLowering::NameLowering() = default;

NameLowering::~NameLowering() {
    // The case map is opened only when a name needs it, so there may be nothing to close.
    if (m_caseMap != nullptr) {
        ucasemap_close(m_caseMap);
    }
}

// Lowers ASCII letters first and calls ICU only for valid UTF-8 with other characters; invalid
// bytes are kept unchanged. The result is a view of m_buffer and is overwritten by the next call
// on the same object, so it has to be used or copied before then.
std::string_view NameLowering::lower(std::string_view raw) {
    m_buffer.resize(raw.size());
    bool ascii = true;
    for (size_t i = 0; i < raw.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(raw[i]);
        ascii = ascii && c < 0x80;
        m_buffer[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
    }
    if (ascii || !utf8::isValid(raw)) {
        return m_buffer;
    }
    // m_caseMapFailed remembers a failed open, so it is not tried again for every later name.
    if (m_caseMap == nullptr && !m_caseMapFailed) {
        UErrorCode status = U_ZERO_ERROR;
        m_caseMap = ucasemap_open("", 0, &status);
        if (U_FAILURE(status)) {
            m_caseMap = nullptr;
            m_caseMapFailed = true;
        }
    }
    if (m_caseMap == nullptr) {
        return m_buffer;
    }
    // Unicode lower-casing can change the length (İ becomes i + U+0307).
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = ucasemap_utf8ToLower(m_caseMap, m_buffer.data(),
                                              static_cast<int32_t>(m_buffer.size()), raw.data(),
                                              static_cast<int32_t>(raw.size()), &status);
        // On overflow ICU reports the length it needs, so the second attempt has room. "İ" takes
        // two bytes but lowers to three: the first attempt asks for 3 and the second succeeds.
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            m_buffer.resize(static_cast<size_t>(length));
            continue;
        }
        // A result that fills the buffer exactly leaves no room for a terminator, which ICU
        // reports as a warning and not as a failure.
        if (U_FAILURE(status)) {
            break;
        }
        m_buffer.resize(static_cast<size_t>(length));
        return m_buffer;
    }
    // ICU refused the text: fall back to ASCII letters only.
    m_buffer.resize(raw.size());
    // Starts again from raw because the ICU calls may have overwritten the ASCII result in the
    // buffer.
    for (size_t i = 0; i < raw.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(raw[i]);
        m_buffer[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
    }
    return m_buffer;
}

}  // namespace diskcore::vocab
