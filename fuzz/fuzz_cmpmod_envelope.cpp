// libFuzzer target: reads arbitrary bytes as a run of mode-3 block
// envelopes of one container (with and without the password, with and
// without an announced kind), as the block reader does: the length rule
// first, then exactly length + 4 bytes in a buffer of that size, so any
// stray access is reported. Every answer must be 0 or an envelope code.
//
// A mutated envelope is nearly always refused by its first checksum. So
// that the checks behind it are fuzzed too, the input's repair level has
// the target make part of each envelope consistent again after mutation,
// as a writer would have left it: level 1 the frame fields (length, K,
// their copies, the magic), the prefix CRC and the check-area CRC; level 2
// also the chain encipherment and value and the two sampled CRCs, so that
// mutated block bytes reach the cipher and tail checks.
//
// A second reader passes over the same envelopes (pass_envelope, as a skip
// does): with its key material it must answer as open_envelope does,
// without it (keyed 0) only the checks that need no key run.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "container/cmpmod_params.h"
#include "envelope_fuzz_input.h"
#include "tests/common/envelope_test_util.h"
#include "zk_cr_pw.h"

namespace {

namespace zc = zark::cmp;

void put_be16(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void put_be32(uint8_t *p, uint32_t v)
{
    put_be16(p, v >> 16);
    put_be16(p + 2, v);
}

// Makes the envelope of len + 4 bytes at p consistent to the level.
void repair(CmpControl *c, uint8_t *p, int32_t len, uint8_t byte1, int32_t level)
{
    if (level == 0) return;
    const int32_t k = zc::envelope_k_for_header(byte1);
    const int32_t d = len - 30 - k;
    uint8_t *data = p + zc::kPrefixBytes;
    uint8_t *t = data + d;

    // Frame: the length the reader took, K, their copies and the magic.
    put_be32(p, static_cast<uint32_t>(len));
    p[4] = static_cast<uint8_t>(k);
    t[k] = static_cast<uint8_t>(k);
    t[k + 1] = static_cast<uint8_t>(len >> 16);
    put_be16(t + k + 2, static_cast<uint32_t>(len));
    std::copy(zc::params::kMagic.begin(), zc::params::kMagic.end(), p + len);

    // The prefix CRC.
    const int32_t prefix = 16;
    ZkCrc16 crc_p = 0;
    zarkcrc(p, &prefix, &crc_p);
    put_be16(p + 16, crc_p);

    // The check area, deciphered to the values the reader will see.
    const int32_t area = k - 6;
    ZkCrc16 crc_t = 0;
    zarkcri(t + 4, &area, &crc_t);

    if (level >= 2) {
        // The chain: the bytes as the reader deciphers them, enciphered
        // again, and the chain value that this gives.
        const uint32_t seed = 0xFFFFFFFFu;
        const int32_t chained = d + 8;
        put_be32(p + 18, envtest::be32(p + 18) ^ envtest::be32(t));
        uint32_t chain = 0;
        zrkcri3(p + 18, &chained, &chain, &seed);
        // The sampled CRCs over the plain chain bytes.
        const uint32_t s = storchen(c, p + 18, d + 8);
        const uint32_t w = crc16_251(c, p + 22, d + 4);
        put_be32(t + 4, zc::params::sample_mix(s, crc_p));
        if (k == zc::envelope_k(ZK_SECURITY_AES)) {
            t[8] = static_cast<uint8_t>(w >> 8);
        } else {
            put_be16(t + 8, w);
        }
        zrkcro3(p + 18, &chained, &chain, &seed);
        put_be32(p + 18, envtest::be32(p + 18) ^ chain);
        put_be32(t, chain);
    }

    // The check area enciphered again, with its CRC.
    zarkcro(t + 4, &area, &crc_t);
    put_be16(t + k - 2, crc_t);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    envelope_fuzz::Input in;
    if (!envelope_fuzz::parse(data, size, in)) return 0;
    const std::string password(in.password.begin(), in.password.end());
    envtest::Side reader(in.kind, password, in.keyed);
    envtest::Side passer(in.kind, password, in.keyed);
    const uint8_t byte1 = envtest::header_byte1(in.kind);
    const int32_t announced = envelope_fuzz::announced_kind(in);

    size_t pos = 0;
    for (int block = 0; block < 8 && pos + 4 <= in.rest.size(); ++block) {
        const auto len = static_cast<int32_t>(envtest::be32(in.rest.data() + pos));
        if (zc::check_envelope_length(len, byte1) != 0) break;
        const size_t n = static_cast<size_t>(len) + 4;
        std::vector<uint8_t> env(n, 0);
        std::memcpy(env.data(), in.rest.data() + pos, std::min(n, in.rest.size() - pos));
        pos += n;
        repair(reader.get(), env.data(), len, byte1, in.repair);
        std::vector<uint8_t> copy = env;
        int32_t d = -1;
        const int32_t rc = zc::open_envelope(reader.get(), env.data() + zc::kPrefixBytes, len, byte1, announced, &d);
        switch (rc) {
        case 0:
            if (d != len - 30 - zc::envelope_k_for_header(byte1)) std::abort();
            break;
        case 11: case 29: case 63: case 64: case 356: case 357:
            if (d != 0) std::abort();
            // Never refused for what the repair made consistent: the
            // checks read exactly the bytes a writer sets.
            if (in.repair >= 1 && (rc == 11 || rc == 64)) std::abort();
            if (in.repair >= 2 && rc == 357) std::abort();
            break;
        default:
            std::abort();
        }

        int32_t pd = -1;
        bool clear = false;
        const int32_t prc =
            zc::pass_envelope(passer.get(), copy.data() + zc::kPrefixBytes, len, byte1, announced, &pd, &clear);
        const bool keyless = in.kind != ZK_SECURITY_NONE && !in.keyed;
        if (!keyless && (prc != rc || pd != d || clear != (rc == 0))) std::abort();
        if (prc == 0 && pd != len - 30 - zc::envelope_k_for_header(byte1)) std::abort();
        if (prc != 0 && (pd != 0 || clear)) std::abort();
        if (prc != 0 && prc != 11 && prc != 29 && prc != 63 && prc != 64 && prc != 356 && prc != 357) std::abort();
    }
    return 0;
}
