// Big-endian fields of the packet headers that the connection and session layers encode; not
// part of any API.
#pragma once
#include <arpa/inet.h>

#include <cstdint>
#include <cstring>

namespace yb_wire {

inline void put16(uint8_t* p, uint16_t v) {
    v = htons(v);
    memcpy(p, &v, 2);
}
inline void put32(uint8_t* p, uint32_t v) {
    v = htonl(v);
    memcpy(p, &v, 4);
}
inline uint16_t get16(const uint8_t* p) {
    uint16_t v;
    memcpy(&v, p, 2);
    return ntohs(v);
}
inline uint32_t get32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return ntohl(v);
}

}  // namespace yb_wire
