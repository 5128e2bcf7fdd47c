// SPDX-License-Identifier: MIT
//
// Bytes on one line of text, as the readings of settings give a theme's
// name: printable ASCII as it is, a backslash and any other byte as \xHH.
#pragma once

#include <cstdio>
#include <string>

namespace beepcheck::test {

inline std::string printable(const std::string &bytes)
{
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && c != '\\') {
            text += c;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            text += escaped;
        }
    }
    return text;
}

} // namespace beepcheck::test
