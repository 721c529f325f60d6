// Read first by every test source of the Windows build: the few POSIX services that the
// shared test helpers use and that the Windows C runtime lacks (see posix_compat.cpp).
#pragma once

extern "C" {
/// Replaces the trailing "XXXXXX" of the pattern and creates that folder; the pattern,
/// or nullptr when no folder could be made.
char* mkdtemp(char* pattern);
}
