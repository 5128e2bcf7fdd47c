// SPDX-License-Identifier: MIT
//
// GoogleTest prints a std::chrono duration as the bytes it holds; the tests
// print it in milliseconds, which a failure about a bound can be read by. A
// printer for a standard type can only be given as GoogleTest gives its own
// for std::optional and the like, as a specialization of its printer.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>

namespace testing::internal {

template <typename Rep, typename Period>
class UniversalPrinter<std::chrono::duration<Rep, Period>> {
public:
    static void Print(const std::chrono::duration<Rep, Period> &value, std::ostream *os)
    {
        *os << std::chrono::duration<double, std::milli>(value).count() << " ms";
    }
};

} // namespace testing::internal
