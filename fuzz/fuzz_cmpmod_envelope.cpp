// libFuzzer target: reads arbitrary bytes as a run of mode-3 block
// envelopes of one container (with and without the password, with and
// without an announced kind), as the block reader does: the length rule
// first, then exactly length + 4 bytes in a buffer of that size, so any
// stray access is reported. Every answer must be 0 or an envelope code.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "envelope_fuzz_input.h"
#include "tests/common/envelope_test_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    envelope_fuzz::Input in;
    if (!envelope_fuzz::parse(data, size, in)) return 0;
    const std::string password(in.password.begin(), in.password.end());
    envtest::Side reader(in.kind, password, in.keyed);
    const uint8_t byte1 = envtest::header_byte1(in.kind);
    const int32_t announced = in.announced ? in.kind : 0;

    size_t pos = 0;
    for (int block = 0; block < 8 && pos + 4 <= in.rest.size(); ++block) {
        const auto len = static_cast<int32_t>(envtest::be32(in.rest.data() + pos));
        if (zark::cmp::check_envelope_length(len, byte1) != 0) break;
        const size_t n = static_cast<size_t>(len) + 4;
        std::vector<uint8_t> env(n, 0);
        std::memcpy(env.data(), in.rest.data() + pos, std::min(n, in.rest.size() - pos));
        pos += n;
        int32_t d = -1;
        const int32_t rc = zark::cmp::open_envelope(reader.get(), env.data() + zark::cmp::kPrefixBytes, len, byte1,
                                                    announced, &d);
        switch (rc) {
        case 0:
            if (d != len - 30 - zark::cmp::envelope_k_for_header(byte1)) std::abort();
            break;
        case 11: case 29: case 63: case 64: case 356: case 357:
            if (d != 0) std::abort();
            break;
        default:
            std::abort();
        }
    }
    return 0;
}
