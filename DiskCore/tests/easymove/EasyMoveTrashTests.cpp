// SPDX-License-Identifier: MIT
// A Trash and the program's own data folder are never a move's destination:
// a moved folder there would show as a trashed item (emptying the Trash
// deletes the only copy) or sit among the program's journals.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "easymove/EasyMoveFixture.h"
#include "support/ErrorMessage.h"
#include "support/PrivateMounts.h"

using namespace diskcore;
using namespace diskcore::test;

namespace {

// Sets an environment variable for its lifetime.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

bool isLink(const std::string& path) {
    struct stat s {};
    return ::lstat(path.c_str(), &s) == 0 && S_ISLNK(s.st_mode);
}

}  // namespace

// Every Trash of the user (the home one, and a volume's ".Trash-UID" and
// ".Trash/UID"), anything inside one and the data folder are refused, told
// by device and inode: the home Trash bound at another place is still the
// Trash. A folder that merely has such a name elsewhere is an ordinary one.
TEST(EasyMoveTrash, NoTrashNorTheProgramsDataFolderIsADestination) {
    const std::string uid = std::to_string(::getuid());
    const std::string refused = "Cannot move this item: ";
    struct Case {
        const char* what;
        std::string destination;  // below the test folder
        std::optional<std::string> name;
        std::string refusal;  // "" when the move is allowed; "@" is the test folder
        std::string dataHome = "data";  // "fresh" is an empty volume of its own
    } cases[] = {
        {"the home Trash's files", "data/Trash/files", std::nullopt,
         refused + "the folder @/data/Trash on the way to the destination is a Trash folder"},
        {"the home Trash itself", "data/Trash", std::nullopt,
         refused + "the destination folder @/data/Trash is a Trash folder"},
        {"the home Trash bound elsewhere", "bound/files", std::nullopt,
         refused + "the folder @/bound on the way to the destination is a Trash folder"},
        {"a volume's own Trash", "volume/.Trash-" + uid + "/files", std::nullopt,
         refused + "the folder @/volume/.Trash-" + uid + " on the way to the destination is a Trash folder"},
        {"a volume's shared Trash", "volume/.Trash/" + uid + "/files", std::nullopt,
         refused + "the folder @/volume/.Trash on the way to the destination is a Trash folder"},
        {"the data folder", "data/Zizarer", std::nullopt,
         refused + "the destination folder @/data/Zizarer is Zizarer's own data folder"},
        {"inside the data folder", "data/Zizarer/EasyMoves", std::nullopt,
         refused + "the folder @/data/Zizarer on the way to the destination is Zizarer's own data folder"},
        {"a move that would make the home Trash", "fresh", "Trash",
         refused + "the destination @/fresh/Trash would be a Trash folder", "fresh"},
        {"a move that would make a volume's Trash", "fresh", ".Trash-" + uid,
         refused + "the destination @/fresh/.Trash-" + uid + " would be a Trash folder"},
        {"a Trash-like name off a volume's top", "plain/.Trash-" + uid + "/files", std::nullopt, ""},
        {"another folder of the data home", "data/Documents", std::nullopt, ""},
    };
    auto seen = inPrivateMountNamespace([&]() -> std::string {
        std::string out;
        for (const Case& c : cases) {
            TempDir dir;
            const auto files = makeTree(dir, "src/tree", true);
            const ScopedVariable dataHome("XDG_DATA_HOME", dir.path(c.dataHome));
            dir.mkdir("data/Trash/files");
            dir.mkdir("data/Trash/info");
            dir.mkdir("data/Zizarer/EasyMoves");
            dir.mkdir("data/Documents");
            dir.mkdir("bound");
            bindMount(dir.path("data/Trash"), dir.path("bound"));
            DetachedOnExit unbound(dir.path("bound"));
            dir.mkdir("volume");
            mountTmpfs(dir.path("volume"));
            DetachedOnExit unmounted(dir.path("volume"));
            dir.mkdir("volume/.Trash-" + uid + "/files");
            dir.mkdir("volume/.Trash/" + uid + "/files");
            ::chmod(dir.path("volume/.Trash").c_str(), 01777);
            dir.mkdir("plain/.Trash-" + uid + "/files");
            dir.mkdir("fresh");
            mountTmpfs(dir.path("fresh"));
            DetachedOnExit unmountedFresh(dir.path("fresh"));
            auto store = quietStore(dir);
            EasyMoveRequest r = request(dir, "src/tree", c.destination);
            r.destinationName = c.name;
            std::string message = errorMessage([&] { store.execute(store.prepare(r)); });
            for (size_t at; (at = message.find(dir.root())) != std::string::npos;) {
                message.replace(at, dir.root().size(), "@");
            }
            if (message != c.refusal) out += std::string(c.what) + ": " + message + "\n";
            // Refused: the original stays where it was; allowed: it moved and left its link.
            if (isLink(dir.path("src/tree")) != c.refusal.empty()) out += std::string(c.what) + ": link\n";
            if (treeDifference(dir.path("src/tree"), files) != "") out += std::string(c.what) + ": lost\n";
        }
        return out;
    });
    if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
    EXPECT_EQ(*seen, "");
}
