// SPDX-License-Identifier: MIT
#include "model/FileKind.h"

#include <string>
#include <unordered_map>

namespace zizarer {
namespace {

// Sorts file extensions into nine kinds and gives each kind its name and colour. The names stand
// in the order of the FileKind enumerators: rawValue() uses the kind as an index and
// fileKindFromRaw() turns an index back into a kind, so a kind added or moved must change both
// lists alike. fileKind() reads a table built on its first call.
constexpr std::array<std::string_view, 9> kNames{"Archives", "Disk images", "Installers", "Media", "Documents",
                                                 "Code",     "Data",        "Binaries",   "Other"};

const std::unordered_map<std::string_view, FileKind>& extensionTable() {
    // Built once, even when several threads ask first at the same moment, and never deleted, so
    // lookups during exit still find it. The keys are views of string literals, which live as long
    // as the program.
    static const auto* table = [] {
        auto* map = new std::unordered_map<std::string_view, FileKind>();
        auto add = [map](FileKind kind, std::initializer_list<std::string_view> exts) {
            for (auto ext : exts) {
                // emplace keeps an existing entry, so an extension listed under two kinds stays
                // with the one added first.
                map->emplace(ext, kind);
            }
        };
        // Only a name's last extension reaches this table from the file-type statistics:
        // "backup.tar.gz" is looked up as "gz".
        add(FileKind::archives, {"zip", "tar", "gz", "tgz", "bz2", "xz", "7z", "rar", "zst", "lz4", "lzma", "cab",
                                 "war", "jar"});
        add(FileKind::diskImages, {"dmg", "iso", "img", "vmdk", "vdi", "vhd", "vhdx", "qcow2", "sparseimage"});
        add(FileKind::installers, {"pkg", "mpkg", "xip", "ipsw"});
        add(FileKind::media, {"mp4", "mov", "mkv", "avi", "webm", "m4v", "mp3", "wav", "flac", "aiff", "aif",
                              "m4a", "ogg", "opus", "jpg", "jpeg", "png", "heic", "heif", "gif", "tiff", "tif",
                              "webp", "bmp", "psd", "ai", "svg", "raw", "cr2", "nef", "arw", "dng"});
        // The extension alone decides, not the content: "server.key" counts as a document because
        // of "key".
        add(FileKind::documents, {"pdf", "doc", "docx", "pages", "numbers", "key", "keynote", "xls", "xlsx", "ppt",
                                  "pptx", "odt", "ods", "odp", "md", "txt", "rtf", "epub", "tex"});
        // "ts" belongs to code, so video transport streams with that extension are counted here
        // and not under media.
        add(FileKind::code, {"swift", "rs",  "py",   "js",   "mjs",  "cjs",  "ts",   "tsx",   "jsx",    "go",
                             "c",     "cc",  "cpp",  "cxx",  "h",    "hh",   "hpp",  "m",     "mm",     "java",
                             "kt",    "kts", "rb",   "php",  "sh",   "zsh",  "bash", "pl",    "pm",     "lua",
                             "css",   "scss", "sass", "less", "html", "htm", "vue",  "svelte", "zig",   "hs",
                             "ml",    "fs",  "fsx",  "cs",   "vb",   "scala", "clj", "ex",    "exs"});
        // "bin" is data here, not one of the binaries.
        add(FileKind::data, {"json", "jsonl", "ndjson", "csv", "tsv", "xml", "yaml", "yml", "toml", "ini", "cfg",
                             "db", "sqlite", "sqlite3", "sql", "log", "plist", "parquet", "arrow", "bin", "dat",
                             "pt", "pth", "onnx", "safetensors", "gguf", "ckpt"});
        add(FileKind::binaries, {"so", "dylib", "a", "o", "obj", "exe", "dll", "class", "wasm", "node", "pyc", "pyo",
                                 "d"});
        return map;
    }();
    return *table;
}

ThemeColor tint(ThemeColor::Tint tint, double r, double g, double b) { return {tint, r, g, b, 1}; }

}  // namespace

// In enumerator order, the same as kNames.
const std::array<FileKind, 9> allFileKinds{FileKind::archives, FileKind::diskImages, FileKind::installers,
                                           FileKind::media,    FileKind::documents,  FileKind::code,
                                           FileKind::data,     FileKind::binaries,   FileKind::other};

// `kind` must be one of the nine enumerators; the index is not checked.
std::string_view rawValue(FileKind kind) { return kNames[static_cast<size_t>(kind)]; }

std::optional<FileKind> fileKindFromRaw(std::string_view raw) {
    for (size_t i = 0; i < kNames.size(); ++i) {
        // An exact match: "Disk images" is index 1 and gives diskImages, while "disk images" gives
        // none.
        if (kNames[i] == raw) {
            return static_cast<FileKind>(i);
        }
    }
    return std::nullopt;
}

FileKind fileKind(std::string_view ext) {
    const auto& table = extensionTable();
    auto it = table.find(ext);
    return it == table.end() ? FileKind::other : it->second;
}

ThemeColor color(FileKind kind) {
    using T = ThemeColor::Tint;
    // Without a default case, the compiler can warn about a kind that has no colour. The return
    // after the switch answers for a value outside the enumerators, with the grey of `other`.
    switch (kind) {
        case FileKind::archives: return tint(T::cyan, 0.27, 0.70, 0.75);
        case FileKind::diskImages: return tint(T::electricBlue, 0.33, 0.58, 0.83);
        // The zeros are not black: mint has no fixed components, and the interface takes it from
        // the theme. The same goes for secondaryText below.
        case FileKind::installers: return tint(T::mint, 0, 0, 0);
        case FileKind::media: return tint(T::coral, 0.90, 0.46, 0.40);
        case FileKind::documents: return tint(T::fixed, 0.69, 0.79, 0.35);
        // The same colour as diskImages, so a colour does not identify a kind.
        case FileKind::code: return tint(T::electricBlue, 0.33, 0.58, 0.83);
        case FileKind::data: return tint(T::yellow, 0.87, 0.67, 0.28);
        case FileKind::binaries: return tint(T::secondaryText, 0, 0, 0);
        case FileKind::other: return tint(T::fixed, 0.45, 0.45, 0.45);
    }
    return tint(T::fixed, 0.45, 0.45, 0.45);
}

}  // namespace zizarer
