// SPDX-License-Identifier: MIT
// Times ArchiveCleanupVerifier::prepare on a home and a ZIP of its
// transcripts, with a receipt built from the transcripts' current identity:
//   archive_prepare_bench HOME ARCHIVE.zip [rounds]
// Prints one line per round: "prepare SECONDS (N originals)".
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "diskcore/foundation/CommandLineCheck.h"
#include "diskcore/aisessions/AISessionInventory.h"
#include "diskcore/aisessions/ArchiveCleanupVerifier.h"

// Builds a receipt in memory from the sessions discovery finds under the home, then times repeated
// calls to the verifier with that same receipt, archive and cutoff. Discovery and the lstat calls
// run before the clock starts, so the figures cover the verification alone.
int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: archive_prepare_bench HOME ARCHIVE.zip [ROUNDS]\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine, "")) {
        return *exit;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: archive_prepare_bench HOME ARCHIVE.zip [rounds]\n");
        return 2;
    }
    diskcore::cli::Values values(argv[0]);
    const std::string home = values.existing("HOME", argv[1], diskcore::cli::PathKind::folder);
    const std::string archive = values.destination("ARCHIVE.zip", argv[2]);
    const int rounds = argc > 3 ? static_cast<int>(values.whole("ROUNDS", argv[3], 1, 100'000)) : 3;
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    auto report = diskcore::AISessionInventory::discover(
        {home, diskcore::AISessionInventory::Limits(1 << 30, 1 << 30)},
        diskcore::CancellationToken());
    diskcore::ConversationArchiveReceipt receipt;
    receipt.format = diskcore::ConversationArchiveReceipt::kFormat;
    // The list has to exist before the loop pushes into it through the arrow. It stays present but
    // empty when no session is found.
    receipt.sources.emplace();
    for (const auto& record : report.sessions) {
        struct stat status {};
        // lstat describes a symbolic link itself, not its target. A transcript that has gone since
        // discovery is left out.
        if (::lstat(record.path.c_str(), &status) == 0) {
            receipt.sources->push_back(diskcore::ArchivedSource::of(record.path, status));
        }
    }
    // Counted from the list, not from the report, so a skipped transcript cannot make the counts
    // disagree with the sources.
    receipt.sourceFiles = static_cast<int64_t>(receipt.sources->size());
    receipt.sessions = receipt.sourceFiles;
    const diskcore::Date cutoff = diskcore::Date::now().addingSeconds(86'400);
    for (int i = 0; i < rounds; ++i) {
        double start = diskcore::monotonicSeconds();
        // The clock is read again while the proof is still alive, so destroying it falls outside
        // the round's time.
        auto proof = diskcore::ArchiveCleanupVerifier::prepare(receipt, archive, cutoff, home);
        std::printf("prepare %.3f (%zu originals)\n", diskcore::monotonicSeconds() - start,
                    proof.items.size());
    }
    return 0;
}
