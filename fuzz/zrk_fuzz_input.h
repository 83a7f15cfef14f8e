// Shared by the record-interface fuzz target and its seed maker: the
// input layout (one selector byte, then the bytes of a ZARKFILE) and the
// passwords a selector names.
#pragma once

#include <cstdint>

namespace zrk_fuzz {

// Selector bits.
constexpr uint8_t kPassword = 0x01;     // zrkpwd after the open
constexpr uint8_t kOtherPassword = 0x02; // ... with a password that is not the writer's
constexpr uint8_t kListing = 0x04;      // show level 2 (the trailers' counts relaxed)
constexpr uint8_t kSmallBuffer = 0x08;  // zrkget into 40 bytes
constexpr uint8_t kSkipMembers = 0x10;  // zrkpos over every second member
constexpr uint8_t kUserHeaderFirst = 0x20; // zrkguh before the password
constexpr uint8_t kElements = 0x40;     // list the elements with zrkrdblh instead

inline const char *password(uint8_t selector)
{
    return (selector & kOtherPassword) != 0 ? "not the password" : "fuzz pass";
}

} // namespace zrk_fuzz
