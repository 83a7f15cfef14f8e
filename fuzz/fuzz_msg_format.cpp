// Message texts from a file: the catalogue check and the checked
// formatting on arbitrary texts, with arguments of both kinds.
//
// byte 0: the message number (0..255, plus 256 when bit 0 of byte 1 is set)
// byte 1: bits 1-7 pick the kinds of up to seven arguments (set: string)
// rest:   the text (at most 200 bytes), in a buffer of exactly its size.
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "utility/msgmod_print.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 202) return 0;
    const int number = data[0] + ((data[1] & 1) != 0 ? 256 : 0);
    const size_t len = size - 2;
    std::unique_ptr<char[]> text(new char[len ? len : 1]);
    if (len) std::memcpy(text.get(), data + 2, len);
    const std::string_view view(text.get(), len);
    zark::msg::check_text(number, view);
    std::vector<zark::msg::Arg> args;
    for (int k = 0; k < 7; ++k)
        args.push_back((data[1] >> (k + 1)) & 1 ? zark::msg::Arg("string") : zark::msg::Arg(-k));
    std::array<char, 97> out{};
    zark::msg::format(out, view, args);
    if (std::memchr(out.data(), '\0', out.size()) == nullptr) __builtin_trap();
    return 0;
}
