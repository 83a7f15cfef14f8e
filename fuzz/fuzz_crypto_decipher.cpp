// libFuzzer target: deciphers arbitrary blocks with the AES block cipher
// (faess) and the kind-1 cipher (zrkpwde), and verifies arbitrary trailer
// tags, under keys derived from a password taken from the input; the
// answers must be documented codes. The same bytes, taken as plain text,
// are then enciphered and deciphered again (faess, both trailer tags,
// zrkpwdv/zrkpwde), which must give them back with every check matching.
// Every buffer is exactly sized, so any stray access is reported.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crypto_fuzz_input.h"

namespace {

using Bytes = std::vector<uint8_t>;

void require(bool ok)
{
    if (!ok) std::abort();
}

bool same16(const uint8_t *a, const uint8_t *b) { return std::memcmp(a, b, 16) == 0; }

constexpr int32_t kTagBits = ZK_TAG_PART1 | ZK_TAG_PART2 | ZK_TAG_PART3;
constexpr int32_t kFinalTagBits = ZK_TAG_PART2 | ZK_TAG_PART3;  // word 0 is not examined

// Fuzzed bytes deciphered and verified: only TagVerifyBits come back.
void aes_decipher(const crypto_fuzz::Input &in, size_t d)
{
    const crypto_fuzz::Control ctl = crypto_fuzz::keyed_control(in);
    if (!ctl) return;
    Bytes env(in.rest);
    int32_t rc = -1;
    faess(ctl.get(), 0, &rc, env.data(), static_cast<int32_t>(d), env.data() + 26 + d, env.data() + 30 + d);
    require((rc & ~kTagBits) == 0);
    // Trailer tags over the first 45 bytes and the last 12.
    if (env.size() >= 57) {
        Bytes tag(env.end() - 12, env.end());
        const Bytes stored = tag;
        rc = -1;
        faestm(ctl.get(), 0, &rc, env.data(), 45, tag.data());
        require((rc & ~kTagBits) == 0);
        rc = -1;
        faestf(ctl.get(), 0, &rc, env.data(), 45, tag.data());
        require((rc & ~kFinalTagBits) == 0);
        require(tag == stored);  // verifying never writes the tag
    }
}

// The fuzzed bytes as a plain envelope: sealed by one key area, opened by
// another in step with it; then a member and a final trailer tag made and
// verified, the chains moving in step.
void aes_round_trip(const crypto_fuzz::Input &in, size_t d)
{
    const crypto_fuzz::Control w = crypto_fuzz::keyed_control(in), r = crypto_fuzz::keyed_control(in);
    if (!w || !r) return;
    Bytes env(in.rest);
    const Bytes plain(env.begin(), env.begin() + static_cast<std::ptrdiff_t>(26 + d));
    const uint32_t size_field = uint32_t(env[24]) << 8 | env[25];
    uint8_t *crc = env.data() + 26 + d, *tag = env.data() + 30 + d;
    int32_t rc = -1;
    faess(w.get(), 1, &rc, env.data(), static_cast<int32_t>(d), crc, tag);
    require(rc == 0);
    rc = -1;
    faess(r.get(), 0, &rc, env.data(), static_cast<int32_t>(d), crc, tag);
    require(std::memcmp(env.data(), plain.data(), 26) == 0);  // the prefix always comes back
    if (size_field <= d) {
        require(rc == 0);
        require(std::memcmp(env.data() + 26, plain.data() + 26, d) == 0);
    } else {
        require(rc == ZK_TAG_PART1);  // a size beyond the data is never unwhitened
    }
    require(same16(w->AesKeyArea.BlockChain, r->AesKeyArea.BlockChain));

    const uint8_t *trailer = in.rest.data();
    uint8_t made[12], copy[12];
    rc = -1;
    faestm(w.get(), 1, &rc, trailer, 45, made);
    require(rc == 0);
    std::memcpy(copy, made, 12);
    rc = -1;
    faestm(r.get(), 0, &rc, trailer, 45, copy);
    require(rc == 0);
    require(same16(w->AesKeyArea.MemberChain, r->AesKeyArea.MemberChain));
    rc = -1;
    faestf(w.get(), 1, &rc, trailer, 45, made);
    require(rc == 0);
    require(made[0] == 0 && made[1] == 0 && made[2] == 0 && made[3] == 0);
    std::memcpy(copy, made, 12);
    rc = -1;
    faestf(r.get(), 0, &rc, trailer, 45, copy);
    require(rc == 0);
}

void aes_block(const crypto_fuzz::Input &in)
{
    if (in.rest.size() < 26 + 20) return;
    const size_t d = in.rest.size() - 46;
    aes_decipher(in, d);
    aes_round_trip(in, d);
}

// Between calls every working word equals its saved word.
void require_key_state(const Bytes &table)
{
    for (size_t k = 0; k < 1024; ++k) require(std::memcmp(&table[8 * k], &table[8 * k + 4], 4) == 0);
}

// Kind-1: 8 seed bytes, the chain field and the body, then the check.
void kind1_block(const crypto_fuzz::Input &in)
{
    if (in.rest.size() < 8 + 4 + 12) return;
    Bytes table = crypto_fuzz::password_table(in);
    const Bytes rec0(in.rest.begin(), in.rest.end() - 12);
    const Bytes check0(in.rest.end() - 12, in.rest.end());
    const int32_t n = static_cast<int32_t>(rec0.size() - 12);

    // Fuzzed bytes deciphered: 0, or 1 for a check that differs; below 9
    // body bytes nothing changes.
    Bytes rec(rec0), check(check0);
    int32_t rc = -1;
    zrkpwde(rec.data() + 8, &n, table.data(), in.with_check ? check.data() : nullptr, &rc);
    require(rc == 0 || (rc == 1 && in.with_check && n >= 9));
    require_key_state(table);
    if (n < 9) require(rec == rec0);
    if (!in.with_check || n < 9) require(check == check0);
    require(Bytes(rec.begin(), rec.begin() + 8) == Bytes(rec0.begin(), rec0.begin() + 8));

    // The same bytes as plain text: enciphered, then deciphered with and
    // without the check.
    rec = rec0;
    uint8_t made[12];
    std::memcpy(made, check0.data(), 12);
    zrkpwdv(rec.data() + 8, &n, table.data(), made);
    require_key_state(table);
    if (n < 9) require(rec == rec0 && std::memcmp(made, check0.data(), 12) == 0);
    const Bytes sealed = rec;
    Bytes given(made, made + 12);
    rc = -1;
    zrkpwde(rec.data() + 8, &n, table.data(), given.data(), &rc);
    require(rc == 0);
    require(rec == rec0);
    require(given == Bytes(made, made + 12));  // the middle values recomputed alike
    require_key_state(table);
    rec = sealed;
    rc = -1;
    zrkpwde(rec.data() + 8, &n, table.data(), nullptr, &rc);
    require(rc == 0 && rec == rec0);
}

// The CRC decipher modes over the same bytes.
void crc_modes(const crypto_fuzz::Input &in)
{
    Bytes a(in.rest), b(in.rest);
    const int32_t n = static_cast<int32_t>(a.size());
    ZkCrc16 c16 = 0, v16 = 0;
    uint32_t c32 = 0, v32 = 0;
    const uint32_t seed = static_cast<uint32_t>(in.member);
    zarkcrv(a.data(), &n, &v16);
    zarkcri(a.data(), &n, &c16);
    zrkcrv3(b.data(), &n, &v32, &seed);
    zrkcri3(b.data(), &n, &c32, &seed);
    require(c16 == v16 && c32 == v32);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    crypto_fuzz::Input in;
    if (!crypto_fuzz::parse(data, size, in)) return 0;
    if (in.aes) aes_block(in);
    else kind1_block(in);
    crc_modes(in);
    return 0;
}
