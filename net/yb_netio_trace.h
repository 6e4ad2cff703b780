// The trace line of a typed value that the connection or session layer is about to send.
#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "yb_log.h"
#include "yb_netio.h"

// Writes "Sending: VALUE" at `level` under the sending function's name `func`. While the
// thread marks a secret (yb_netio_secret_begin) a text shows only its length and a number
// only that it is a secret number. A number keeps the width its type has always been traced
// with; a NULL text shows as "(null)".
template <class T>
void yb_netio_trace_snd(const char* func, int level, T value) {
    if constexpr (std::is_same_v<T, const char*>) {
        if (yb_netio_secret())
            YB_LOG_AS(func, level, "Sending: a secret text of %zu bytes",
                      value ? strlen(value) : 0);
        else
            YB_LOG_AS(func, level, "Sending: %s", value ? value : "(null)");
    } else if (yb_netio_secret()) {
        YB_LOG_AS(func, level, "Sending: a secret number");
    } else if constexpr (std::is_same_v<T, uint32_t>) {
        YB_LOG_AS(func, level, "Sending: %04u", value);
    } else if constexpr (std::is_same_v<T, int8_t>) {
        YB_LOG_AS(func, level, "Sending: %01d", value);
    } else if constexpr (std::is_same_v<T, uint8_t> || std::is_same_v<T, uint16_t>) {
        YB_LOG_AS(func, level, "Sending: %02d", value);
    } else {
        static_assert(std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t>,
                      "a value kind of the wire");
        YB_LOG_AS(func, level, "Sending: %04d", value);
    }
}
