// SPDX-License-Identifier: MIT
// The lower-case names that the storage rules compare against, as small ids.
#pragma once

#include <array>
#include <memory>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct UCaseMap;

namespace diskcore::vocab {

// Every lower-case text some rule of the classification, the developer report,
// the storage kinds or the tool data folders compares a name or an extension
// with. Index 0 stands for "no rule name". A name's id is its index; rules
// spell names as `id("node_modules")`, which is checked at compile time.
inline constexpr std::string_view kNames[] = {
    "",
    // Project and package marker files.
    "composer.json", "gemfile", "podfile", "package.json", "cargo.toml", "pyproject.toml",
    "go.mod", "package.swift", "pom.xml", "build.gradle", "build.gradle.kts", "pubspec.yaml",
    "build.zig", "cmakelists.txt", "project.godot", "projectsettings", "assets",
    "requirements.txt", "mix.exs", "deno.json", "deno.jsonc",
    // Folder names of the classification rules.
    "bin", "obj", "vendor", "pods", "bundle", "tmp", "temp", "temporary", ".git", "node_modules",
    "bower_components", ".venv", "venv", ".tox", ".nox", "__pypackages__", "site-packages", ".npm",
    ".pnpm-store", "store", "pnpm", "library", "share", ".local", ".cache", "caches", "npm",
    "yarn", "pip", "uv", "homebrew", "go-build", "cocoapods", "composer", "ccache", "sccache",
    "ms-playwright", "playwright", "electron", "cypress", "puppeteer", "coursier", "ruby", "dart",
    "org.swift.swiftpm", "cache", ".dart", ".pub-cache", ".composer", ".swiftpm", ".sbt", ".ivy2",
    "artifacts", "repositories", "diagnosticreports", "logs", ".yarn", "install", ".bun", "bun",
    "mod", "pkg", "go", "registry", "git", ".cargo", ".gradle", "dists", "wrapper", "repository",
    ".m2", "packages", ".nuget", "providers", "modules", ".terraform", "huggingface", "torch",
    "whisper", "transformers", "diffusers", "sentence-transformers", "models", ".ollama", "vms",
    "vm", "disks", "storage", "containers", "com.docker.docker", "group.com.docker",
    "com.podman.desktop", "com.utmapp.utm", "com.parallels.desktop", "com.vmware.fusion",
    ".docker", ".build", ".next", ".nuxt", ".svelte-kit", ".angular", ".dart_tool", "dist",
    "build", "deriveddata", "target", "__pycache__", ".pytest_cache", ".mypy_cache",
    ".ruff_cache", ".cxx", ".externalnativebuild", ".claude", ".codex", "sessions",
    "archived_sessions", "projects", "downloads",
    // Folder names of the storage kinds.
    ".rustup", ".cursor", "movies", "music", "pictures", "documents",
    // Tool data folders and their data entries.
    "snapshots", "vm_bundles", "ios devicesupport", ".marrowby", ".loomtrail", "memories",
    "notebook-cache", "sidecar.sqlite", "sidecar.sqlite-wal", "sidecar.sqlite-shm", "traces.db",
    "traces.db-wal", "traces.db-shm",
    // Extensions.
    "csproj", "fsproj", "vbproj", "sln", "slnx", "dmg", "mpkg", "xip", "iso", "ipsw", "mp4",
    "mov", "mkv", "mp3", "wav", "flac", "jpg", "jpeg", "png", "heic", "gif", "webp", "pdf", "doc",
    "docx", "txt", "md", "rtf", "pages", "xlsx", "csv", "swift", "rs", "ts", "tsx", "js", "jsx",
    "py", "c", "cpp", "h", "java", "kt", "rb", "zig"};

inline constexpr size_t kNameCount = sizeof(kNames) / sizeof(kNames[0]);
inline constexpr size_t kLongestName = 24;

using NameId = uint16_t;

consteval NameId id(std::string_view text) {
    for (size_t i = 1; i < kNameCount; ++i) {
        if (kNames[i] == text) {
            return static_cast<NameId>(i);
        }
    }
    throw "a rule names a text that is missing from the vocabulary";
}

// Property bits of a vocabulary name: the constant name sets of the rules.
enum Property : uint32_t {
    kPackageCacheParent = 1u << 0,   // ".cache", "caches"
    kPackageCacheTool = 1u << 1,     // tool folders directly in a cache parent
    kModelCacheTool = 1u << 2,       // model tool folders directly in a cache parent
    kContainerTool = 1u << 3,        // container or virtual-machine tool folders
    kContainerVolume = 1u << 4,      // "vms", "vm", "disks"
    kBuildDirectory = 1u << 5,       // build output folder names
    kPythonDirectory = 1u << 6,      // Python environment folder names
    kTemporaryName = 1u << 7,        // "tmp", "temp", "temporary"
    kInstallerExtension = 1u << 8,   // dmg, pkg, mpkg, xip, iso, ipsw
    kDotnetExtension = 1u << 9,      // csproj, fsproj, vbproj, sln, slnx
    kLanguageCacheParent = 1u << 10, // ".dart", ".pub-cache", ".composer", ".swiftpm", ".sbt", ".ivy2"
    kReportMarker = 1u << 11,        // names that make their folder a project (report)
    kKindMarker = 1u << 12,          // project markers of the storage kinds
    kMediaExtension = 1u << 13,
    kDocumentExtension = 1u << 14,
    kCodeExtension = 1u << 15,
    kToolRootName = 1u << 16,        // last component of a whole-folder tool data root
    kToolEntryName = 1u << 17,       // a data entry of an entry tool data folder
    kToolEntryParent = 1u << 18,     // last component of an entry tool data folder's root
    kToolPathName = kToolRootName | kToolEntryParent,
};

// The property bits of every vocabulary name (built once, thread-safe).
const std::array<uint32_t, kNameCount>& properties();

inline bool has(NameId name, uint32_t property) {
    return (properties()[name] & property) != 0;
}

// The id of an already lower-cased text, 0 when it is no rule name.
NameId lookup(std::string_view lowered);

// The non-empty "/"-separated pieces of `path`, as views into it.
std::vector<std::string_view> splitPath(std::string_view path);

// The bit of a report project marker in a 16-bit marker set (0 for others).
uint16_t reportMarkerBit(NameId name);

// Lower-cases names the way the rules compare them: the Unicode lower-case
// mapping for well-formed UTF-8 (ICU, root locale), ASCII letters only for
// names that are not UTF-8. The returned view points into the object's own
// buffer and is valid until the next call. One object per thread.
class NameLowering {
public:
    NameLowering();
    ~NameLowering();
    NameLowering(const NameLowering&) = delete;
    NameLowering& operator=(const NameLowering&) = delete;

    std::string_view lower(std::string_view raw);

private:
    std::string m_buffer;
    UCaseMap* m_caseMap = nullptr;  // opened on the first non-ASCII name
    bool m_caseMapFailed = false;
};

}  // namespace diskcore::vocab

namespace diskcore {

struct NameInfo;
struct ScanResult;
class ScanNameIndex;

// The NameInfo of one raw name, lower-cased with `lowering`.
NameInfo describeName(vocab::NameLowering& lowering, std::string_view raw);

// The names a pass over a scan reads: borrowed from a prebuilt ScanNameIndex,
// or lower-cased on the way by the pass's first walk over the nodes in order.
class PassNames {
public:
    // `index` may be null (or of the wrong size): then visit() describes.
    PassNames(const ScanNameIndex* index, size_t count);

    // The NameInfo of node `p`, whose raw name is `name`; the first walk
    // calls it for p = 0, 1, 2, ... in order.
    const NameInfo& visit(size_t p, std::string_view name);
    // Every node's NameInfo, complete once the first walk has ended.
    const NameInfo* data() const { return m_names; }

private:
    const NameInfo* m_names = nullptr;
    std::vector<NameInfo> m_own;
    std::unique_ptr<vocab::NameLowering> m_lowering;
};

// The absolute path of node `id` in `scan`, as ScanResult::path gives it,
// except that the walk up also stops at a parent id that is not smaller than
// the current id, so a damaged tree cannot make it loop.
std::string guardedNodePath(const ScanResult& scan, int64_t id);

}  // namespace diskcore
