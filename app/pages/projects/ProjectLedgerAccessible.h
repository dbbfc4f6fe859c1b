// SPDX-License-Identifier: MIT
// What screen readers see of the Projects ledger: a list of the project
// rows, each row with its footprint bar.
#pragma once

namespace zizarer {

// Makes every ProjectLedgerView answer screen readers as a list whose items
// are the rows (name: the row's summary; selected: the focused project; the
// press action focuses it) and whose one child each is the footprint bar
// (role progress bar, named "Candidate artifact footprint relative to
// largest project", value 0 to 100 per cent). The rows are read live from
// the view. Idempotent; interface thread.
void installProjectLedgerAccessibility();

}  // namespace zizarer
