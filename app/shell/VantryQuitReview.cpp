// SPDX-License-Identifier: MIT
#include "shell/VantryQuitReview.h"

namespace zizarer {

// Words the question asked before quitting during active work and turns the answer into a yes or
// no.
AlertRequest VantryQuitReview::alert(const std::string& appName, const std::string& activeWork) {
    AlertRequest request;
    request.style = AlertRequest::Style::warning;
    request.message = "Quit " + appName + "?";
    request.informative = activeWork + " Quitting now may interrupt it.";
    request.buttons = {kKeepRunning, kQuitAnyway};
    return request;
}

bool VantryQuitReview::shouldQuit(ExplorerPlatform& platform, const std::string& appName,
                                  const std::optional<std::string>& activeWork) {
    if (!activeWork) {
        return true;
    }
    // showAlert() answers with a button's index, and 1 is kQuitAnyway in the order alert() lists
    // them; swapping the buttons there would invert the decision.
    return platform.showAlert(alert(appName, *activeWork)) == 1;
}

}  // namespace zizarer
