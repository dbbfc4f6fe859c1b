// SPDX-License-Identifier: MIT
#include "index/Mapping.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>

namespace quarry {

namespace {
std::string systemError(int code) {
    return std::strerror(code);
}
}  // namespace

Mapping::Mapping(size_t length) : m_length(length == 0 ? 1 : length) {
    void* p = ::mmap(nullptr, m_length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        throw MappingError("anon map: " + systemError(errno));
    }
    m_base = static_cast<std::byte*>(p);
    // The image is filled once, front to back: huge pages spare most faults.
    ::madvise(p, m_length, MADV_HUGEPAGE);
}

Mapping::~Mapping() {
    if (m_base) {
        ::munmap(m_base, m_length);
    }
}

void Mapping::protect() {
    if (::mprotect(m_base, m_length, PROT_READ) != 0) {
        throw MappingError("index protect: " + systemError(errno));
    }
}

}  // namespace quarry
