// SPDX-License-Identifier: MIT
// The connection commands for the command-line clients and the desktop
// extension for Claude Desktop.
#include <QCoreApplication>
#include <QMetaObject>
#include <cstdlib>
#include <thread>

#include "agentbridge/extension/AgentExtensionBuilder.h"
#include "agentbridge/security/AgentSecurity.h"
#include "diskcore/foundation/Threads.h"
#include "model/DesktopOpener.h"
#include "model/agents/AgentAccessModel.h"
#include "model/agents/AgentsModule.h"

namespace zizarer {

namespace {

// Builds the two connection commands and packages the helper as a desktop extension, both from the
// helper path that was set or else the one beside the executable. Packaging runs on a detached
// thread that works on copies; its result returns through a call queued on the application object,
// and only there are the model's fields written. The working flag spans the whole trip and keeps a
// second run from starting.
std::string helperBesideExecutable() {
    QCoreApplication* app = QCoreApplication::instance();
    return (app ? QCoreApplication::applicationDirPath().toStdString() : std::string(".")) + "/zizarer-mcp";
}

}  // namespace

bool AgentAccessModel::openWithDefaultHandler(const std::string& path, const std::optional<std::string>& pathVariable,
                                              const diskcore::TrustedPrograms::PresenceTest& present) {
    // The desktop's own openers, found as every program is: a copy another
    // account could have placed is passed over. They answer true only when
    // a program took the file.
    const DesktopOpener opener(diskcore::ChildProcessRunner::shared(), [&](const std::string& name) {
        return DesktopOpener::findTrusted(name, pathVariable, present);
    });
    return opener.open(path);
}

std::string AgentAccessModel::configuration() const {
    const std::string helper = m_helperPath.empty() ? helperBesideExecutable() : m_helperPath;
    std::string quoted;
    // The path will stand between single quotes, where a shell takes everything literally except
    // the quote itself. Each quote therefore closes the string, adds an escaped quote and reopens
    // it: /a'b ends up as '/a'\''b'.
    for (char c : helper) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return "codex mcp add zizarer --url http://127.0.0.1:" + std::to_string(m_httpPort) +
           "/mcp --oauth-client-registration dcr\nclaude mcp add --scope user --transport stdio zizarer -- '" +
           quoted + "'";
}

void AgentAccessModel::addToClaudeDesktop() {
    if (m_extensionWorking) {
        return;
    }
    m_extensionWorking = true;
    emit changed();
    const std::string helper = m_helperPath.empty() ? helperBesideExecutable() : m_helperPath;
    // An unset, empty or relative TMPDIR falls back to /tmp, so the folder path is always
    // absolute.
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/Zizarer-Claude-" +
                               agentbridge::AgentSecurity::randomUUID();
    // Chosen here so that the thread holds its own copy and never reads the model's member.
    auto opener = m_fileOpener ? m_fileOpener : [](const std::string& path) {
        const char* variable = std::getenv("PATH");
        return openWithDefaultHandler(path, variable ? std::optional<std::string>(variable) : std::nullopt);
    };
    QPointer<AgentAccessModel> self(this);
    auto thread = diskcore::tryStartThread("zz.extension", [self, helper, folder, opener] {
        std::optional<std::string> built;
        std::string failure;
        bool opened = false;
        // An exception must not leave the thread function, which would end the program. If the
        // opener throws, the built path is already set, so the run still counts as created but not
        // opened.
        try {
            built = agentbridge::AgentExtensionBuilder::build(helper, folder, "1.0.0");
            opened = opener(*built);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) {
            return;
        }
        // The application object is the target because the model may be gone by now; the guarded
        // pointer is tested only once the call runs on the application's thread.
        QMetaObject::invokeMethod(
            app,
            [self, built, failure, opened] {
                if (!self) {
                    return;
                }
                if (built) {
                    self->m_extensionPath = built;
                    if (!opened) {
                        self->m_error = "Extension created. Open the file in Claude Desktop to review and install it.";
                    }
                } else {
                    self->m_error = failure;
                }
                self->m_extensionWorking = false;
                emit self->changed();
            },
            Qt::QueuedConnection);
    });
    // Without a thread no queued call will come to clear the flag, and later attempts would be
    // ignored, so it is cleared here.
    if (!thread) {
        m_extensionWorking = false;
        m_error = diskcore::kNoThreadMessage;
        emit changed();
        return;
    }
    thread->detach();
}

}  // namespace zizarer
