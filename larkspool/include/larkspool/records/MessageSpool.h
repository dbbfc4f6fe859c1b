// SPDX-License-Identifier: MIT
// A private temporary file that holds parked message texts during a run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "diskcore/foundation/UniqueFd.h"
#include "larkspool/records/MessageList.h"

namespace larkspool {

// Holds batches of messages in an unnamed file (O_TMPFILE, mode 0600; where the
// file system lacks it, a mkstemp file unlinked at once), so no other process
// can open it by name and it vanishes with the process. The file is created on
// the first write. Errors throw EngineError with the domain "MessageSpool" and
// the errno as code. One owner thread.
class MessageSpool {
public:
    // `folder` holds the spool file: normally $TMPDIR or /tmp.
    explicit MessageSpool(std::string folder);

    // Appends `messages` as one batch; returns its offset and byte length.
    void write(const std::vector<Message>& messages, uint64_t& offset, uint64_t& bytes);
    // Appends the batch at `offset` to `out`.
    void read(uint64_t offset, uint64_t bytes, std::vector<Message>& out) const;

    uint64_t size() const noexcept { return m_end; }

private:
    void open();

    std::string m_folder;
    diskcore::UniqueFd m_fd;
    uint64_t m_end = 0;
};

}  // namespace larkspool
