// SPDX-License-Identifier: MIT
// Opening a scanned item: viewer content goes to the desktop's default
// application, anything else to the file manager, and the status line says
// which of them worked.
#include "diskcore/foundation/Utf8.h"
#include "model/ExplorerModel.h"
#include "model/OpenSafety.h"
#include "model/StorageLabels.h"

namespace zizarer {
namespace {

constexpr const char* kNeverRun = "Items that could run code are never opened";

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return path;
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

void ExplorerModel::openItem(int64_t id) {
    if (!m_scan || id < 0 || id >= static_cast<int64_t>(m_scan->nodes.size())) {
        return;
    }
    const std::string path = m_scan->path(id);
    const std::string name = StorageLabels::component(m_scan->nodes[static_cast<size_t>(id)].name);
    const bool viewer = OpenSafety::decide(path) == OpenSafety::OpenAction::open;
    if (viewer && m_platform.openWithDefaultApplication(path)) {
        return;
    }
    if (m_platform.showInFileManager(path)) {
        setProgress(viewer ? "No application opens " + name + "; showed it in the file manager."
                           : "Showed " + name + " in the file manager · " + kNeverRun);
        return;
    }
    // Neither worked: the owner gets the folder to go to by hand.
    const std::string folder = folderOf(path);
    const std::string sentence = viewer ? "Could not open or show " + name + "."
                                        : "Could not show " + name + " in the file manager. " + kNeverRun + ".";
    setProgress(sentence);
    AlertRequest alert;
    alert.style = AlertRequest::Style::warning;
    alert.message = sentence + "\nIts folder: " + diskcore::utf8::sanitized(folder);
    alert.buttons = {"OK", "Copy Folder Path"};
    if (m_platform.showAlert(alert) == 1) {
        m_platform.copyPathToClipboard(folder);
    }
}

}  // namespace zizarer
