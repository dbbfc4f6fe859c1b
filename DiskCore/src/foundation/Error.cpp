// SPDX-License-Identifier: MIT
#include "diskcore/foundation/Error.h"

#include <cerrno>
#include <cstring>

namespace diskcore {

// Builds the engine's error values and turns errno numbers into a code and a text. Both `posix`
// forms normalise the number first, so the stored code and its description agree.
EngineError::EngineError(std::string domain, int code, std::string message)
    : m_domain(std::move(domain)), m_code(code), m_message(std::move(message)) {}

EngineError EngineError::posix(int errnoValue) {
    int code = normalizedErrno(errnoValue);
    return EngineError(std::string(kPosixDomain), code, errnoDescription(code));
}

EngineError EngineError::posix(int errnoValue, std::string_view path) {
    int code = normalizedErrno(errnoValue);
    std::string message(path);
    message += ": ";
    message += errnoDescription(code);
    return EngineError(std::string(kPosixDomain), code, std::move(message));
}

int normalizedErrno(int errnoValue) noexcept {
    // Zero is turned away here because the C library does have a text for it, "Success".
    if (errnoValue <= 0) {
        return EIO;
    }
    const char* name = strerrordesc_np(errnoValue);
    return name ? errnoValue : EIO;
}

std::string errnoDescription(int errnoValue) {
    // Null for a number the C library does not know; the fallback is the text of EIO, matching
    // normalizedErrno.
    const char* text = strerrordesc_np(errnoValue);
    return text ? std::string(text) : std::string("Input/output error");
}

}  // namespace diskcore
