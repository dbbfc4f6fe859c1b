// SPDX-License-Identifier: MIT
// Linked into every test program of a sanitizer build: leaks inside system
// libraries the tests do not own are not reported (libdbus keeps a
// connection buffer for the life of a process whose Qt platform integration
// talked to the session bus; libcrypto keeps per-thread state of worker
// threads that hashed; Qt PDF keeps what its loader allocated for a damaged
// document it refused).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n"
           "leak:libcrypto.so\n"
           "leak:libQt6Pdf.so\n";
}
