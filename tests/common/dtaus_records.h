// Test helpers: DTAUS records built from the disk layout, independent of
// the layer's own layout tables.
#ifndef ZARK_TESTS_COMMON_DTAUS_RECORDS_H
#define ZARK_TESTS_COMMON_DTAUS_RECORDS_H

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fiomod_dtaus.h"

namespace dtaus_test {

using Bytes = std::vector<uint8_t>;

struct Span {
    int off;
    int len;
};

// Disk layout: digit fields and character fields (offset, length).
inline const std::vector<Span> kDigitsA = {{7, 8}, {15, 8}, {50, 6}, {56, 4}, {60, 10}};
inline const std::vector<Span> kCharsA = {{5, 2}, {23, 27}, {70, 57}, {127, 1}};
inline const std::vector<Span> kDigitsC = {{5, 8},   {13, 8},  {21, 10}, {31, 13}, {44, 2}, {46, 3},
                                           {50, 11}, {61, 8},  {69, 10}, {79, 11}};
inline const std::vector<Span> kCharsC = {{49, 1}, {90, 30}, {128, 57}};
inline const std::vector<Span> kDigitsE = {{10, 7}, {17, 13}, {30, 17}, {47, 17}, {64, 13}};
inline const std::vector<Span> kCharsE = {{5, 5}, {77, 51}};

inline int sections(int n) { return n <= 2 ? 2 : 2 + (n - 2 + 3) / 4; }
inline int disk_c_size(int n) { return 128 * sections(n); }
inline int part_offset(int k) { return k < 2 ? 187 + 29 * k : 256 + (k - 2) / 4 * 128 + (k - 2) % 4 * 29; }

// Characters of the DTAUS set in ASCII (with the DIN 66003 umlauts).
inline const std::string kCharset = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,&-/+*$%[\\]~";

inline void put_digits(Bytes &r, int off, int len, uint64_t value)
{
    for (int i = len - 1; i >= 0; --i, value /= 10) r[off + i] = static_cast<uint8_t>('0' + value % 10);
}

inline void put_text(Bytes &r, int off, int len, const std::string &s)
{
    for (int i = 0; i < len; ++i) r[off + i] = i < static_cast<int>(s.size()) ? static_cast<uint8_t>(s[i]) : ' ';
}

inline void random_fields(Bytes &r, const std::vector<Span> &digits, const std::vector<Span> &chars,
                          std::mt19937 &rng)
{
    for (const Span &s : digits)
        for (int i = 0; i < s.len; ++i) r[s.off + i] = static_cast<uint8_t>('0' + rng() % 10);
    for (const Span &s : chars)
        for (int i = 0; i < s.len; ++i) r[s.off + i] = static_cast<uint8_t>(kCharset[rng() % kCharset.size()]);
}

// Canonical disk records in ASCII: everything a tape record carries back,
// so that disk -> tape -> disk gives them back unchanged.
inline Bytes disk_ae(std::mt19937 &rng, char type, const std::vector<Span> &digits, const std::vector<Span> &chars)
{
    Bytes r(128, ' ');
    put_digits(r, 0, 4, 128);
    r[4] = static_cast<uint8_t>(type);
    random_fields(r, digits, chars, rng);
    return r;
}

inline Bytes disk_a(std::mt19937 &rng) { return disk_ae(rng, 'A', kDigitsA, kCharsA); }
inline Bytes disk_e(std::mt19937 &rng) { return disk_ae(rng, 'E', kDigitsE, kCharsE); }

inline Bytes disk_c(std::mt19937 &rng, int n)
{
    Bytes r(disk_c_size(n), ' ');
    put_digits(r, 0, 4, 187 + 29 * n);
    r[4] = 'C';
    random_fields(r, kDigitsC, kCharsC, rng);
    r[43] = '0';  // the tape layout does not carry the 13th customer digit
    put_digits(r, 185, 2, n);
    for (int k = 0; k < n; ++k)
        for (int i = 0; i < 29; ++i) r[part_offset(k) + i] = static_cast<uint8_t>(kCharset[rng() % kCharset.size()]);
    const int s = sections(n);
    if (s >= 3)
        for (int slot = n - 2 - 4 * (s - 3); slot < 4; ++slot) {
            r[(s - 1) * 128 + slot * 29] = '0';
            r[(s - 1) * 128 + slot * 29 + 1] = '0';
        }
    return r;
}

inline Bytes to_ebcdic(Bytes r)
{
    for (auto &b : r) b = codetabae[b];
    return r;
}

// A logical file: A, count C records with random extension counts, E.
inline std::vector<Bytes> disk_file(std::mt19937 &rng, int count)
{
    std::vector<Bytes> recs{disk_a(rng)};
    for (int i = 0; i < count; ++i) recs.push_back(disk_c(rng, static_cast<int>(rng() % 16)));
    recs.push_back(disk_e(rng));
    return recs;
}

inline Bytes concat(const std::vector<Bytes> &recs)
{
    Bytes out;
    for (const auto &r : recs) out.insert(out.end(), r.begin(), r.end());
    return out;
}

}  // namespace dtaus_test

#endif
