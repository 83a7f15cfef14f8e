// Builds a ZARKFILE's physical records the way the container does (binary
// records with their length word and element-offset word, printable
// records with their three length letters) and writes them in each
// physical framing through fiopen/fioput as the record interface opens
// the file (record format 0, 1 or 3, plus 256).
#ifndef ZARK_TESTS_ZARKFILE_FRAMING_H
#define ZARK_TESTS_ZARKFILE_FRAMING_H

#include <algorithm>
#include <random>

#include "fio_test_util.h"

namespace fiotest {

// A binary physical record of total length len (at least 7): length word
// len - 2, 0x80 and the offset byte (0x04 in the first record, else an
// offset inside the payload), payload with plenty of 0x00 and 0x80 bytes,
// two checksum bytes.
inline Bytes binary_record(std::mt19937 &rng, int32_t len, bool first)
{
    Bytes r(static_cast<std::size_t>(len));
    r[0] = static_cast<uint8_t>((len - 2) >> 8);
    r[1] = static_cast<uint8_t>(len - 2);
    r[2] = 0x80;
    r[3] = first ? 0x04 : static_cast<uint8_t>(4 + rng() % static_cast<unsigned>(std::min(60, len - 6)));
    for (int32_t i = 4; i < len; ++i) {
        const unsigned v = rng() % 8;
        r[static_cast<std::size_t>(i)] = v == 0 ? 0x00 : v == 1 ? 0x80 : static_cast<uint8_t>(rng());
    }
    return r;
}

inline uint8_t length_letter(unsigned digit, bool ebcdic)
{
    if (!ebcdic) return static_cast<uint8_t>(0x41 + digit);
    return static_cast<uint8_t>(digit <= 8 ? 0xC1 + digit : 0xD1 + (digit - 9));
}

// A printable physical record of total length len (4 to 4099).
inline Bytes printable_record(std::mt19937 &rng, int32_t len, bool first, bool ebcdic)
{
    const unsigned v = static_cast<unsigned>(len - 4);
    Bytes r = {length_letter(v >> 8 & 15, ebcdic), length_letter(v >> 4 & 15, ebcdic),
               length_letter(v & 15, ebcdic)};
    r.push_back(first ? (ebcdic ? 0x86 : 0x66) : (ebcdic ? 0xC4 : 0x64));
    while (r.size() < static_cast<std::size_t>(len)) {
        r.push_back(static_cast<uint8_t>(ebcdic ? 0xC1 + rng() % 9 : 'a' + rng() % 26));
    }
    return r;
}

enum class Framing { Variable, Fix, Printable };

// Writes the records as the container does: one fioput per physical
// record, record format 0, 1 or 3 plus 256, no pad character.
inline void write_zarkfile(const std::string &path, Framing framing, int32_t recsize,
                           const std::vector<Bytes> &records)
{
    const int32_t format = framing == Framing::Variable ? 256 : framing == Framing::Fix ? 257 : 259;
    OpenArgs a = writer(path, format, recsize);
    FioControl *h = nullptr;
    if (a.open(&h) != 0) return;
    for (const auto &r : records) put(&h, r);
    close(&h);
}

}  // namespace fiotest

#endif
