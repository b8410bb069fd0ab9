// file_writes.h -- whole writes and folder creation over POSIX calls, failing with errno set so
// that callers can name the system's reason.
#pragma once

#include <cstddef>
#include <string>

// Writes all of the bytes, going on after partial writes and interruptions. Returns false, with
// errno set, when the file takes no more (a full disk, say).
bool WriteAll(int fd, const char* data, size_t size);

// Makes the folder and the folders above it that are missing (mkdir -p) with the given mode.
// Returns false, with errno set, when one cannot be made.
bool MakeFolders(const std::string& path, unsigned mode);

// "what: <the system's reason for errno>".
std::string SystemReason(const std::string& what);
