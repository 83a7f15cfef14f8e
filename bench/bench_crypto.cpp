// Crypto speeds: zrkcrc3 beside zlib's crc32 (and the autokey modes), the
// AES block cipher faess beside aesenc alone over the same bytes, and the
// kind-1 cipher; each AES figure with the tables and, where present, the
// AES instructions. MB/s of the data; the ratio column is 1 (a cipher keeps
// the size).
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cmpmod.h"
#include "crypto/zk_aes_impl.h"
#include "zbench.h"
#include "zk_aes.h"
#include "zk_cr_pw.h"

namespace {

// The block size the data set is cut into: 64 KiB.
constexpr size_t kBlock = 65536;

// The text data set cut into 64 KiB blocks.
std::vector<zbench::Bytes> blocks()
{
    // Uses the "text" data set when it exists and otherwise the first data set, cut by
    // concat_blocks into kBlock-byte blocks.
    const auto &all = zbench::datasets();
    for (const auto &ds : all)
        if (ds.name == "text") return zbench::concat_blocks(ds, kBlock);
    return zbench::concat_blocks(all.front(), kBlock);
}

size_t total(const std::vector<zbench::Bytes> &bs)
{
    size_t t = 0;
    for (const auto &b : bs) t += b.size();
    return t;
}

// Converts bytes over seconds into MB/s. With no restore time, decomp_mbs is -1, as in the one-way
// CRC rows.
zbench::Measure speed(size_t bytes, double enc_s, double dec_s = -1)
{
    zbench::Measure m;
    m.ratio = 1.0;
    m.comp_mbs = bytes / 1e6 / enc_s;
    m.decomp_mbs = dec_s > 0 ? bytes / 1e6 / dec_s : -1;
    return m;
}

// a and b are times, with the baseline first, so a / b above 1 means the measured code is faster.
// A baseline of 0.010 s against 0.008 s gives 1.25, which meets a goal of 1.0.
std::string ratio_note(const char *what, double a, double b, double goal)
{
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s: %.2f (goal >= %.2f) %s", what, a / b, goal,
                  a / b >= goal ? "met" : "NOT met");
    return buf;
}

void run_crc()
{
    auto bs = blocks();
    const size_t bytes = total(bs);
    // The results are added into a volatile so that the compiler cannot drop the CRC loops as
    // unused.
    volatile uint32_t sink = 0;
    // zrkcrc3 gets an all-ones seed here, while zlib's crc32 is started from 0.
    const uint32_t seed = 0xFFFFFFFFu;
    const double t_zrk = zbench::time_runs([&] {
        for (const auto &b : bs) {
            uint32_t r;
            const int32_t n = static_cast<int32_t>(b.size());
            zrkcrc3(b.data(), &n, &r, &seed);
            sink = sink + r;
        }
    });
    const double t_zlib = zbench::time_runs([&] {
        for (const auto &b : bs) sink = sink + static_cast<uint32_t>(crc32(0, b.data(), static_cast<uInt>(b.size())));
    });
    // zrkcro3 and zrkcri3 get writable pointers, so they run on a copy of the blocks. zrkcri3 then
    // runs on work as zrkcro3 left it.
    auto work = bs;
    const double t_cro = zbench::time_runs([&] {
        for (auto &b : work) {
            uint32_t r;
            const int32_t n = static_cast<int32_t>(b.size());
            zrkcro3(b.data(), &n, &r, &seed);
        }
    });
    const double t_cri = zbench::time_runs([&] {
        for (auto &b : work) {
            uint32_t r;
            const int32_t n = static_cast<int32_t>(b.size());
            zrkcri3(b.data(), &n, &r, &seed);
        }
    });
    zbench::row("crc32", "text", "zlib crc32", speed(bytes, t_zlib));
    zbench::row("crc32", "text", "zrkcrc3", speed(bytes, t_zrk));
    // In this row, zrkcro3 fills the comp column and zrkcri3 the decomp column.
    zbench::row("crc32", "text", "zrkcro3/zrkcri3", speed(bytes, t_cro, t_cri));
    zbench::note(ratio_note("zrkcrc3 / zlib crc32", t_zlib, t_zrk, 1.0));
}

// Lays a block out as a 26-byte prefix, then the d data bytes, then 20 more bytes: the 4-byte CRC
// field at 26 + d, followed directly by the tag. With d = 65536, the CRC is at 65562, the tag at
// 65566, and mem holds 65582 bytes.
struct Envelope {
    zbench::Bytes mem;
    size_t d;
    uint8_t *P() { return mem.data(); }
    uint8_t *crc() { return mem.data() + 26 + d; }
    uint8_t *tag() { return crc() + 4; }
};

// Returns a zeroed control block that points at itself, keyed with the password without its NUL.
// The caller wipes its key area and frees it.
CmpControl *keyed(const char *pw)
{
    auto *c = static_cast<CmpControl *>(std::calloc(1, sizeof(CmpControl)));
    c->Self = c;
    faesi(c, reinterpret_cast<const uint8_t *>(pw), static_cast<int32_t>(std::strlen(pw)));
    faesm(c, 1);
    return c;
}

void run_aes_with(bool hardware, const std::vector<zbench::Bytes> &bs)
{
    // Switches the AES implementation for every call that follows; run_aes turns hardware use back
    // on afterwards.
    zk::aes::use_hardware(hardware);
    const char *impl = hardware ? "AES-NI" : "tables";
    const size_t bytes = total(bs);

    // aesenc alone over the same bytes, one call per 16 bytes.
    AesSchedule ks;
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    aessch(key, &ks);
    // aesenc writes in place, so it works on its own copy. The loop takes only whole 16-byte
    // pieces of each block.
    auto ecb = bs;
    const double t_ecb = zbench::time_runs([&] {
        for (auto &b : ecb)
            for (size_t i = 0; i + 16 <= b.size(); i += 16) aesenc(&ks, b.data() + i, b.data() + i);
    });

    std::vector<Envelope> plain;
    for (const auto &b : bs) {
        Envelope e{zbench::Bytes(26, 0), b.size()};
        e.mem.insert(e.mem.end(), b.begin(), b.end());
        e.mem.resize(e.mem.size() + 20, 0);
        e.P()[24] = 0x01; // a length-section size of 256
        plain.push_back(std::move(e));
    }
    // Separate controls for the enciphering side and the deciphering side, keyed with the same
    // password.
    CmpControl *w = keyed("bench password"), *r = keyed("bench password");
    auto sealed = plain;
    int32_t rc = 0;
    // The plain envelopes are sealed once, untimed, to give the decipher pass its input.
    for (auto &e : sealed) faess(w, 1, &rc, e.P(), static_cast<int32_t>(e.d), e.crc(), e.tag());
    auto work = plain;
    const double t_enc = zbench::time_runs([&] {
        for (auto &e : work) faess(w, 1, &rc, e.P(), static_cast<int32_t>(e.d), e.crc(), e.tag());
    });
    // Each deciphering run first copies the sealed envelope back because faess works on it in
    // place. That copy counts in the measured time.
    const double t_dec = zbench::time_runs([&] {
        for (size_t i = 0; i < sealed.size(); ++i) {
            std::memcpy(work[i].mem.data(), sealed[i].mem.data(), sealed[i].mem.size());
            faess(r, 0, &rc, work[i].P(), static_cast<int32_t>(work[i].d), work[i].crc(), work[i].tag());
        }
    });
    // The key areas are wiped before the memory is freed.
    zk_wipe(&w->AesKeyArea, sizeof w->AesKeyArea);
    zk_wipe(&r->AesKeyArea, sizeof r->AesKeyArea);
    std::free(w);
    std::free(r);

    zbench::row("aes", "text", std::string("aesenc alone ") + impl, speed(bytes, t_ecb));
    zbench::row("aes", "text", std::string("faess 64K ") + impl, speed(bytes, t_enc, t_dec));
    // The goal is t_ecb / t_enc of at least 1/3, so faess may take up to three times as long as
    // aesenc alone. For example, 0.030 s against 0.080 s gives 0.375, which is met.
    zbench::note(ratio_note((std::string("faess / aesenc alone, ") + impl + ", enciphering").c_str(), t_ecb,
                            t_enc, 1.0 / 3));
    zbench::note(ratio_note((std::string("faess / aesenc alone, ") + impl + ", deciphering").c_str(), t_ecb,
                            t_dec, 1.0 / 3));
}

void run_aes()
{
    const auto bs = blocks();
    run_aes_with(false, bs);
    // The hardware row is measured only where the machine reports the AES instructions, and
    // hardware use is left switched on afterwards.
    if (zk::aes::hardware_available()) run_aes_with(true, bs);
    zk::aes::use_hardware(true);
}

void run_kind1()
{
    const auto bs = blocks();
    const size_t bytes = total(bs);
    // zrkpwdi fills this table from the password, and both directions use it.
    zbench::Bytes table(ZK_PASSWORD_TABLE_BYTES, 0);
    const char pw[] = "bench password";
    const int32_t plen = static_cast<int32_t>(std::strlen(pw));
    zrkpwdi(nullptr, reinterpret_cast<const uint8_t *>(pw), &plen, table.data());
    // Records as the container hands them over: 8 seed bytes, the chain
    // field, then the length-section size field and the data.
    std::vector<zbench::Bytes> plain;
    for (const auto &b : bs) {
        // The 16 header bytes are all 0x11, and the block's data starts at offset 16.
        zbench::Bytes r(8 + 4 + 4 + b.size(), 0x11);
        std::memcpy(r.data() + 16, b.data(), b.size());
        plain.push_back(std::move(r));
    }
    auto sealed = plain;
    uint8_t check[12];
    for (auto &r : sealed) {
        // The span starts after the 8 seed bytes and ends 4 bytes before the end. A 65552-byte
        // record gives n = 65540, covering bytes 8 through 65547.
        const int32_t n = static_cast<int32_t>(r.size() - 12);
        zrkpwdv(r.data() + 8, &n, table.data(), check);
    }
    auto work = plain;
    const double t_enc = zbench::time_runs([&] {
        for (auto &r : work) {
            const int32_t n = static_cast<int32_t>(r.size() - 12);
            zrkpwdv(r.data() + 8, &n, table.data(), check);
        }
    });
    // As with AES, copying the sealed record back counts in the decipher time.
    const double t_dec = zbench::time_runs([&] {
        for (size_t i = 0; i < sealed.size(); ++i) {
            std::memcpy(work[i].data(), sealed[i].data(), sealed[i].size());
            const int32_t n = static_cast<int32_t>(work[i].size() - 12);
            int32_t rc = 0;
            zrkpwde(work[i].data() + 8, &n, table.data(), check, &rc);
        }
    });
    // The password table is wiped once both passes are done.
    zk_wipe(table.data(), table.size());
    zbench::row("kind1", "text", "zrkpwdv/zrkpwde 64K", speed(bytes, t_enc, t_dec));
}

// Each of these registrars runs during static initialization under its own name.
const zbench::Registrar reg_crc("crc32", 50, run_crc);
const zbench::Registrar reg_aes("aes", 51, run_aes);
const zbench::Registrar reg_kind1("kind1", 52, run_kind1);

} // namespace
