// SPDX-License-Identifier: MIT
// One anonymous memory mapping, writable while filled, read-only afterwards.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace quarry {

// The mapping of an index could not be created or protected. The service
// stops with this message on standard error ("anon map: ..."): there is no
// way to answer without the index's memory.
class MappingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Owns `length` bytes of zeroed anonymous memory; unmaps on destruction.
// Not copyable or movable (the index holds it by pointer).
class Mapping {
public:
    // Throws MappingError("anon map: <system error>") when mmap fails.
    explicit Mapping(size_t length);
    ~Mapping();
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    std::byte* data() const { return m_base; }
    size_t length() const { return m_length; }
    // Makes the whole mapping read-only. Throws MappingError on failure.
    void protect();

private:
    std::byte* m_base = nullptr;
    size_t m_length = 0;
};

}  // namespace quarry
