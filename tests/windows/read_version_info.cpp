// SPDX-License-Identifier: MIT
//
// Reads an executable's version resource through Windows' own version API,
// as Explorer's Properties do, and prints it one NAME=value a line.
//
// read_version_info EXECUTABLE

#include <windows.h>

#include <cstdio>
#include <vector>

// Loads the whole version resource into one buffer, then prints the binary file version and up to
// four named strings from it.
int main(int argc, char **argv)
{
    if (argc != 2) {
        return 2;
    }
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(argv[1], &ignored);
    std::vector<char> info(size);
    // A size of 0 means the lookup failed, so the read is not attempted.
    if (size == 0 || !GetFileVersionInfoA(argv[1], 0, size, info.data())) {
        std::puts("no version resource");
        return 1;
    }
    void *value = nullptr;
    UINT length = 0;
    // The query returns a pointer into info, so the buffer must outlive value.
    if (VerQueryValueA(info.data(), "\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
        const auto *fixed = static_cast<const VS_FIXEDFILEINFO *>(value);
        // Each DWORD packs two 16-bit parts, high word first: 0x00010002 prints as 1.2.
        std::printf("FixedFileVersion=%d.%d.%d.%d\n", HIWORD(fixed->dwFileVersionMS),
                    LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
                    LOWORD(fixed->dwFileVersionLS));
    }
    for (const char *name : {"ProductName", "FileVersion", "ProductVersion", "LegalCopyright"}) {
        char path[64];
        std::snprintf(path, sizeof path, "\\StringFileInfo\\040904B0\\%s", name);
        // A name absent from the 040904B0 table prints no line, and the exit code stays 0.
        if (VerQueryValueA(info.data(), path, &value, &length)) {
            std::printf("%s=%s\n", name, static_cast<const char *>(value));
        }
    }
    return 0;
}
