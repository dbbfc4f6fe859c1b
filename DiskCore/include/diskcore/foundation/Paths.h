// SPDX-License-Identifier: MIT
// Path texts in the forms the engines compare.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace diskcore::paths {

// The standardised form: "." and ".." components resolved lexically, repeated
// slashes collapsed, no trailing slash (except for "/" itself). A ".." above
// the root stays at the root. Relative input stays relative; "" stays "".
std::string standardized(std::string_view path);

// The start-up data volume folding, kept from the system's macOS origin (on
// Linux no path has this form, so it changes nothing in practice): a path that
// begins with "/System/Volumes/Data/" loses that prefix but keeps its leading
// slash; "/System/Volumes/Data" itself becomes "/" when `rootBecomesSlash`.
std::string foldedDataVolume(std::string_view path, bool rootBecomesSlash = true);

// The comparable form: standardized, then folded.
std::string comparable(std::string_view path, bool rootBecomesSlash = true);

// The path with every symbolic link in it resolved on the live file system,
// standardized. Components that do not exist are kept as written after the
// deepest existing ancestor has been resolved. Never fails.
std::string resolvingSymlinks(std::string_view path);

// The last component ("/" for "/", "" for ""); a trailing slash is ignored.
std::string_view lastComponent(std::string_view path);

// The parent folder ("/" for "/a" and "/"; "" for a name without slash).
std::string_view parent(std::string_view path);

// `folder` + "/" + `name`, or "/" + `name` when folder is "/".
std::string appending(std::string_view folder, std::string_view name);

// True when `path` equals `ancestor` or lies below it, by whole components.
// Both must be in the same (standardized) form.
bool isSameOrDescendant(std::string_view path, std::string_view ancestor);

// `text` with every byte written as %XX (upper-case hexadecimal) except ASCII
// letters, digits and the characters of `plain` (URL paths keep "/-_.~").
std::string percentEncoded(std::string_view text, std::string_view plain = "/-_.~");

// How a program finds its home folder. The programs differ on purpose, and
// say how through these fields; the defaults are the engines' and the
// application's rule (homeDirectory()). The programs' rules are below.
struct HomeRule {
    // The environment variables read, in order. The first one that is set
    // decides: a set but unusable value does not hand over to the next.
    std::vector<std::string> variables{"HOME"};
    // A relative value is taken as written; otherwise it is unusable.
    bool relativeAllowed = false;
    // A value that is not valid UTF-8 is unusable.
    bool utf8Required = false;
    // Without a usable value: the password database's entry of the user.
    bool passwordDatabase = true;
};

// The engines and the application: an absolute $HOME, else the password
// database's (the defaults).
HomeRule applicationHomeRule();
// quarryd only ranks hits by it: $HOME as it stands (relative too), UTF-8
// like every name on its wire; never the password database's.
HomeRule searchServiceHomeRule();
// larkspool: $HOME, else $USERPROFILE when HOME is unset, as written
// (relative too); never the password database's, because without a home it
// asks for the folders instead.
HomeRule sessionPackerHomeRule();

// One environment variable's value; nullopt when unset.
using VariableReader = std::function<std::optional<std::string>(const char* name)>;
// The password database's home folder of the current user; nullopt when the
// user has no entry.
using PasswordHomeReader = std::function<std::optional<std::string>()>;

// getenv(name), copied; nullopt when unset.
std::optional<std::string> environmentVariable(const char* name);

// The current user's entry in the password database (getpwuid_r of
// getuid()); nullopt when there is none. A field the entry lacks is nullopt.
struct UserEntry {
    std::optional<std::string> name;
    std::optional<std::string> home;
};
std::optional<UserEntry> currentUserEntry();

// The home folder by `rule`: the value of the first set variable when it is
// usable (not empty; absolute unless relativeAllowed; valid UTF-8 when
// utf8Required), else the password database's when rule.passwordDatabase,
// else nullopt. Values come back as read, not standardised. Reads the
// environment and the password database through the given readers (the
// process's by default); any thread.
std::optional<std::string> homeFolder(const HomeRule& rule,
                                      const VariableReader& variable = environmentVariable,
                                      const PasswordHomeReader& passwordHome = {});

// The home folder of the engines and the application: $HOME when set and
// absolute, else the password database's, standardised; "/" without either.
std::string homeDirectory();

// realpath(`path`): absolute, every link resolved; `path` unchanged when it
// cannot be resolved (missing, unreadable). Reads the disk; any thread.
std::string realPathOrSame(std::string_view path);

// $XDG_DATA_HOME when set and absolute, else homeDirectory() +
// "/.local/share": the place of the application's own data (the macOS
// Application Support folder). Reads the environment; any thread.
std::string dataHomeDirectory();

// realPathOrSame(homeDirectory()): the home folder as the pages that list
// files under it compare paths. The cleanup rules keep their own form
// (protectedplaces::currentOwner), and the volume list its own with a time
// limit (LinuxVolumeSource::homeDirectory).
std::string resolvedHomeDirectory();

}  // namespace diskcore::paths
