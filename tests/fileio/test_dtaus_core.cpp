// DTAUS: packed decimal, translation tables, layouts and conversions.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <set>

#include "dtaus_records.h"
#include "fileio/fiomod_dtaus_core.h"
#include "fiomod_dtaus.h"

using namespace zark::fio::dtaus;
using dtaus_test::Bytes;

namespace {

// codetabea with the DIN 66003 umlauts, as the handle's set-up takes it.
const uint8_t *const codetabea_din = table_bytes(Table::ea_din);

// Copies the bytes of s up to its terminating NUL, so the result cannot hold a zero byte.
Bytes digits(const char *s) { return Bytes(s, s + std::char_traits<char>::length(s)); }

Bytes packed(const char *s)
{
    const int n = static_cast<int>(std::char_traits<char>::length(s));
    // n digits plus one sign nibble need (n + 1) nibbles, rounded up to (n + 2) / 2 bytes: 8
    // digits take 5 bytes and 7 digits take 4. The 0xEE fill makes any byte that pack leaves
    // untouched show up in the comparison.
    Bytes out((n + 2) / 2, 0xEE);
    pack(out.data(), digits(s).data(), n);
    return out;
}

}  // namespace

// Digits fill the nibbles high first and the last low nibble is always F. An even count gets a
// leading 0 nibble so the digits end just before the sign. The 23-digit case is the largest count
// pack accepts.
TEST(DtausPack, Examples)
{
    struct Case {
        const char *digits;
        Bytes bytes;
    };
    const Case cases[] = {
        {"12345678", {0x01, 0x23, 0x45, 0x67, 0x8F}},  // 8 digits: 5 bytes, leading 0 nibble
        {"1234567", {0x12, 0x34, 0x56, 0x7F}},         // 7 digits: 4 bytes
        {"42", {0x04, 0x2F}},                          // 2 digits: 2 bytes
        {"7", {0x7F}},
        {"1 3", {0x10, 0x3F}},                         // a blank packs as 0
        {"\xF9\xF8", {0x09, 0x8F}},                    // EBCDIC digits: low nibbles
        {"12345678901234567890123",
         {0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x3F}},
    };
    for (const auto &c : cases) EXPECT_EQ(packed(c.digits), c.bytes) << c.digits;
}

// unpack writes one byte per digit, combining each nibble with the zone byte. The sign nibble
// after the last digit is not read.
TEST(DtausPack, UnpackZonesAndIgnoresSign)
{
    uint8_t out[24] = {};
    const uint8_t p8[] = {0x01, 0x23, 0x45, 0x67, 0x8C};  // sign C is not looked at
    unpack(out, p8, 8, 0x30);
    EXPECT_EQ(Bytes(out, out + 8), digits("12345678"));
    unpack(out, p8, 8, 0xF0);
    EXPECT_EQ(Bytes(out, out + 8), Bytes({0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8}));
    // Three digits from A, B, 1 give 0x3A, 0x3B, 0x31 under zone 0x30, so no digit check is made.
    const uint8_t odd[] = {0xAB, 0x1F};  // nibbles above 9 expand like digits
    unpack(out, odd, 3, 0x30);
    EXPECT_EQ(Bytes(out, out + 3), Bytes({0x3A, 0x3B, 0x31}));
    // For an even count the first nibble is padding. Here the 9 is dropped and 0, 5 are returned.
    const uint8_t even[] = {0x90, 0x5F};  // leading nibble of an even count skipped
    unpack(out, even, 2, 0x30);
    EXPECT_EQ(Bytes(out, out + 2), digits("05"));

    // Outside 1..23 nothing is written.
    std::fill(std::begin(out), std::end(out), 0xAA);
    // Counts 0, 24 and -1 are all out of range. The 0xAA fill proves neither pack nor unpack wrote
    // anything.
    pack(out, p8, 0);
    pack(out, p8, 24);
    unpack(out, p8, -1, 0x30);
    unpack(out, p8, 24, 0x30);
    EXPECT_TRUE(std::all_of(std::begin(out), std::end(out), [](uint8_t b) { return b == 0xAA; }));
}

TEST(DtausPack, RoundTripAllCounts)
{
    // A fixed seed keeps the random digit strings, and so any failure, reproducible.
    std::mt19937 rng(7);
    for (int n = 1; n <= 23; ++n)
        for (int rep = 0; rep < 20; ++rep) {
            Bytes d(n);
            for (auto &b : d) b = static_cast<uint8_t>(0x30 + rng() % 10);
            Bytes p((n + 2) / 2);
            pack(p.data(), d.data(), n);
            // The sign nibble is F for every count.
            EXPECT_EQ(p.back() & 0x0F, 0x0F);
            if (n % 2 == 0) {
                // For n = 2 the nibbles are 0, d1, d2, F, so the first byte's high nibble is zero.
                EXPECT_EQ(p[0] >> 4, 0);
            }
            Bytes back(n);
            unpack(back.data(), p.data(), n, 0x30);
            EXPECT_EQ(back, d) << n;
        }
}

TEST(DtausTables, DifferingEntries)
{
    // Counts the entries that differ from the identity, and for the DIN variant the entries that
    // differ from plain codetabea.
    int ae = 0, ea = 0, din = 0;
    for (int i = 0; i < 256; ++i) {
        ae += codetabae[i] != i;
        ea += codetabea[i] != i;
        din += codetabea_din[i] != codetabea[i];
    }
    EXPECT_EQ(ae, 54);
    EXPECT_EQ(ea, 56);
    EXPECT_EQ(din, 4);

    struct Entry {
        const uint8_t *table;
        uint8_t from, to;
    };
    // Spot checks of single entries. Pairs such as 0x61 and 0x40 in codetabae, or 0xD0 in
    // codetabea, pin entries that map to themselves.
    const Entry entries[] = {
        {codetabae, 0x20, 0x40}, {codetabae, 0x24, 0x5B}, {codetabae, 0x25, 0x6C}, {codetabae, 0x26, 0x50},
        {codetabae, 0x2A, 0x5C}, {codetabae, 0x2B, 0x4E}, {codetabae, 0x2C, 0x6B}, {codetabae, 0x2D, 0x60},
        {codetabae, 0x2E, 0x4B}, {codetabae, 0x2F, 0x61}, {codetabae, 0x30, 0xF0}, {codetabae, 0x39, 0xF9},
        {codetabae, 0x41, 0xC1}, {codetabae, 0x49, 0xC9}, {codetabae, 0x4A, 0xD1}, {codetabae, 0x52, 0xD9},
        {codetabae, 0x53, 0xE2}, {codetabae, 0x5A, 0xE9}, {codetabae, 0x5B, 0x4A}, {codetabae, 0x5C, 0xE0},
        {codetabae, 0x5D, 0x5A}, {codetabae, 0x7E, 0xA1}, {codetabae, 0x8E, 0x4A}, {codetabae, 0x99, 0xE0},
        {codetabae, 0x9A, 0x5A}, {codetabae, 0xE1, 0xA1}, {codetabae, 0x61, 0x61}, {codetabae, 0x40, 0x40},
        {codetabea, 0x40, 0x20}, {codetabea, 0x4A, 0x8E}, {codetabea, 0x4B, 0x2E}, {codetabea, 0x4E, 0x2B},
        {codetabea, 0x50, 0x26}, {codetabea, 0x5A, 0x9A}, {codetabea, 0x5B, 0x24}, {codetabea, 0x5C, 0x2A},
        {codetabea, 0x60, 0x2D}, {codetabea, 0x61, 0x2F}, {codetabea, 0x6B, 0x2C}, {codetabea, 0x6C, 0x25},
        {codetabea, 0xA1, 0xE1}, {codetabea, 0xC1, 0x41}, {codetabea, 0xC9, 0x49}, {codetabea, 0xCA, 0xBA},
        {codetabea, 0xCF, 0xBF}, {codetabea, 0xD1, 0x4A}, {codetabea, 0xD9, 0x52}, {codetabea, 0xE0, 0x99},
        {codetabea, 0xE2, 0x53}, {codetabea, 0xE9, 0x5A}, {codetabea, 0xF0, 0x30}, {codetabea, 0xF9, 0x39},
        {codetabea, 0xD0, 0xD0}, {codetabea_din, 0x4A, 0x5B}, {codetabea_din, 0xE0, 0x5C},
        {codetabea_din, 0x5A, 0x5D}, {codetabea_din, 0xA1, 0x7E}, {codetabea_din, 0xCA, 0xBA},
    };
    // std::hex prints the failing index in hex, matching the table.
    for (const auto &e : entries) EXPECT_EQ(e.table[e.from], e.to) << std::hex << int(e.from);
}

TEST(DtausTables, InverseOverTheCharacterSet)
{
    // EBCDIC to ASCII undoes ASCII to EBCDIC on every entry ASCII to EBCDIC
    // changes, except that umlauts come back in one form: PC code points
    // from codetabea, DIN 66003 from its variant.
    const std::set<int> din = {0x5B, 0x5C, 0x5D, 0x7E};
    const std::set<int> pc = {0x8E, 0x99, 0x9A, 0xE1};
    for (int i = 0; i < 256; ++i) {
        // Entries codetabae leaves unchanged are not checked for an inverse.
        if (codetabae[i] == i) continue;
        // codetabea returns umlauts as PC code points, so the DIN positions cannot round trip
        // through it.
        if (!din.count(i)) {
            EXPECT_EQ(codetabea[codetabae[i]], i) << std::hex << i;
        }
        if (!pc.count(i)) {
            EXPECT_EQ(codetabea_din[codetabae[i]], i) << std::hex << i;
        }
    }
    // codetabae sends both 0x5B and 0x8E to 0x4A. Going back, codetabea[0x4A] is 0x8E, not 0x5B.
    EXPECT_EQ(codetabea[codetabae[0x5B]], 0x8E);
    // The same collision seen from the DIN side: codetabae[0x8E] is 0x4A, and codetabea_din[0x4A]
    // gives 0x5B.
    EXPECT_EQ(codetabea_din[codetabae[0x8E]], 0x5B);
}

TEST(DtausLayout, FieldsCoverEveryByteOnce)
{
    // Each layout byte belongs to exactly one field, the type byte, or the
    // bytes only one layout has.
    struct Extra {
        Kind kind;
        // Ranges of bytes that no field covers: the type byte and the layout-specific bytes.
        std::vector<std::pair<int, int>> disk, tape;  // [from, to) ranges
        int disk_size, tape_size;
    };
    // For C, 187 is the disk size with no parts; part bytes are not covered by fields.
    const Extra extras[] = {
        {Kind::a, {{0, 5}}, {{0, 1}, {44, 45}, {111, 145}}, 128, 146},
        {Kind::c, {{0, 5}, {43, 44}, {120, 128}}, {{0, 1}, {23, 30}}, 187, 146},
        {Kind::e, {{0, 5}}, {{0, 1}, {93, 146}}, 128, 146},
    };
    for (const auto &x : extras) {
        // One counter per byte. A gap leaves 0 and an overlap gives 2.
        std::vector<int> disk(x.disk_size), tape(x.tape_size);
        for (auto [a, b] : x.disk)
            for (int i = a; i < b; ++i) ++disk[i];
        for (auto [a, b] : x.tape)
            for (int i = a; i < b; ++i) ++tape[i];
        for (const Field &f : fields(x.kind)) {
            // A chars field keeps its length. A packed field of 8 digits takes (8 + 2) / 2 = 5
            // tape bytes. Any other kind stores two digits per byte with no sign, so 8 digits take
            // 4 bytes.
            const int tape_len = f.kind == FieldKind::chars ? f.len
                                 : f.kind == FieldKind::packed ? (f.len + 2) / 2
                                                               : f.len / 2;
            // at() throws if a field reaches past the record, failing the test instead of writing
            // out of bounds.
            for (int i = 0; i < f.len; ++i) ++disk.at(f.disk + i);
            for (int i = 0; i < tape_len; ++i) ++tape.at(f.tape + i);
        }
        for (int i = 0; i < x.disk_size; ++i) EXPECT_EQ(disk[i], 1) << "disk " << i;
        for (int i = 0; i < x.tape_size; ++i) EXPECT_EQ(tape[i], 1) << "tape " << i;
    }
}

TEST(DtausLayout, SectionsAndSizes)
{
    // Two sections hold up to two parts, and each further section holds four more.
    const int sections[16] = {2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 6};
    for (int n = 0; n <= 15; ++n) {
        EXPECT_EQ(disk_sections(n), sections[n]);
        EXPECT_EQ(disk_c_bytes(n), 128 * sections[n]);
        // For n = 15 this gives 6 sections, or 768 disk bytes, and a tape record of 146 + 29 * 15
        // = 581 bytes.
        EXPECT_EQ(tape_c_bytes(n), 146 + 29 * n);
        EXPECT_EQ(disk_part_offset(n), dtaus_test::part_offset(n));
    }
    // 187 + 29 * 15 = 622.
    EXPECT_EQ(c_length_value(15), 622);
    // Parts 0 and 1 sit in section 2, so part 2 opens section 3 at 256. Part 6 opens section 4 at
    // 384.
    EXPECT_EQ(disk_part_offset(2), 256);
    EXPECT_EQ(disk_part_offset(6), 384);
}

namespace {

// An identity table means no translation. The defaults give ASCII zone '0' and blank ' '; the
// arguments follow Convert's order of table, type byte, zone and blank.
Convert plain(uint8_t type, uint8_t zone = 0x30, uint8_t blank = 0x20)
{
    return Convert{table_bytes(Table::identity), type, zone, blank};
}

struct Text {
    int off, len;
    std::string text;  // blanks behind it up to len
};

// A disk record of size blanks with the given texts.
Bytes disk_record(int size, std::initializer_list<Text> texts)
{
    // Starting all blank means any byte not given a text stays a space.
    Bytes r(size, ' ');
    for (const Text &t : texts) dtaus_test::put_text(r, t.off, t.len, t.text);
    return r;
}

Bytes golden_disk_a()
{
    // 56..59, the reserved four-digit field, stay blank.
    return disk_record(128, {{0, 5, "0128A"}, {5, 2, "GK"}, {7, 8, "12345678"}, {15, 8, "87654321"},
                             {23, 27, "MUSTERMANN GMBH"}, {50, 6, "311299"}, {60, 10, "0123456789"},
                             {70, 57, "REF0000001"}, {127, 1, "1"}});
}

Bytes golden_disk_c(int n)
{
    Bytes r = disk_record(dtaus_test::disk_c_size(n),
                          {{4, 1, "C"}, {5, 8, "10020030"}, {13, 8, "50010517"}, {21, 10, "9876543210"},
                           {31, 13, "1122334455667"}, {44, 2, "51"}, {46, 3, "000"}, {49, 1, "X"},
                           {50, 11, "00000012345"}, {61, 8, "12345678"}, {69, 10, "0000000042"},
                           {79, 11, "00000006312"}, {90, 30, "   EMPFAENGER"}, {120, 8, "RSRVRSRV"},
                           {128, 57, "AUFTRAGGEBER"}});
    // The first four bytes hold the length value 187 + 29 * n, and bytes 185..186 hold n as two
    // digits.
    dtaus_test::put_digits(r, 0, 4, 187 + 29 * n);
    dtaus_test::put_digits(r, 185, 2, n);
    // Each part gets "02PART" plus its number, left-aligned in 29 bytes at part_offset(k).
    for (int k = 0; k < n; ++k) dtaus_test::put_text(r, dtaus_test::part_offset(k), 29, "02PART" + std::to_string(k + 1));
    return r;
}

Bytes golden_disk_e()
{
    return disk_record(128, {{0, 5, "0128E"}, {10, 7, "0000003"}, {17, 13, "0000000012345"},
                             {30, 17, "00000009876543210"}, {47, 17, "00000000150030547"},
                             {64, 13, "0000000006312"}});
}

// No bounds check: callers must keep off + len within b.
Bytes slice(const Bytes &b, int off, int len) { return Bytes(b.begin() + off, b.begin() + off + len); }

}  // namespace

TEST(DtausConvert, GoldenA)
{
    const Bytes disk = golden_disk_a();
    // The 0xEE fill exposes any tape byte the conversion does not write. The return value is the
    // record length written.
    Bytes tape(146, 0xEE);
    ASSERT_EQ(disk_to_tape(Kind::a, disk.data(), 0, tape.data(), plain('A')), 146);
    EXPECT_EQ(tape[0], 'A');
    EXPECT_EQ(slice(tape, 1, 2), digits("GK"));
    // The 8 digits 12345678 pack to 5 bytes with a leading 0 nibble.
    EXPECT_EQ(slice(tape, 3, 5), Bytes({0x01, 0x23, 0x45, 0x67, 0x8F}));
    EXPECT_EQ(slice(tape, 8, 5), Bytes({0x08, 0x76, 0x54, 0x32, 0x1F}));
    EXPECT_EQ(slice(tape, 13, 27), slice(disk, 23, 27));
    // The 6 digits 311299 pack to 4 bytes.
    EXPECT_EQ(slice(tape, 40, 4), Bytes({0x03, 0x11, 0x29, 0x9F}));
    // Byte 44 belongs to no field on tape and comes out 0x00.
    EXPECT_EQ(tape[44], 0x00);
    EXPECT_EQ(slice(tape, 45, 3), Bytes({0x00, 0x00, 0x0F}));  // blanks pack as zeros
    EXPECT_EQ(slice(tape, 48, 6), Bytes({0x00, 0x12, 0x34, 0x56, 0x78, 0x9F}));
    EXPECT_EQ(slice(tape, 54, 57), slice(disk, 70, 57));
    // The 34 bytes only the tape layout has come out as 0x20.
    EXPECT_EQ(slice(tape, 111, 34), Bytes(34, 0x20));
    EXPECT_EQ(tape[145], '1');

    Bytes back(128, 0xEE);
    ASSERT_EQ(tape_to_disk(Kind::a, tape.data(), 0, back.data(), plain('A')), 128);
    Bytes expect = disk;
    // The blank reserved field packed as zeros, so it comes back as "0000" rather than blanks.
    dtaus_test::put_text(expect, 56, 4, "0000");  // a non-digit becomes its low nibble
    EXPECT_EQ(back, expect);
}

TEST(DtausConvert, GoldenC)
{
    // These counts cover no parts, a full section 2, sections 3 and 4, and the largest count, 15.
    for (int n : {0, 1, 2, 3, 6, 7, 15}) {
        SCOPED_TRACE(n);
        const Bytes disk = golden_disk_c(n);
        Bytes tape(146 + 29 * n, 0xEE);
        ASSERT_EQ(disk_to_tape(Kind::c, disk.data(), n, tape.data(), plain('C')), 146 + 29 * n);
        EXPECT_EQ(tape[0], 'C');
        EXPECT_EQ(slice(tape, 1, 5), Bytes({0x01, 0x00, 0x20, 0x03, 0x0F}));
        EXPECT_EQ(slice(tape, 6, 5), Bytes({0x05, 0x00, 0x10, 0x51, 0x7F}));
        EXPECT_EQ(slice(tape, 11, 6), Bytes({0x09, 0x87, 0x65, 0x43, 0x21, 0x0F}));
        // This field stores two digits per byte without a sign, so 13 digits fit only 12 into 6
        // bytes.
        EXPECT_EQ(slice(tape, 17, 6), Bytes({0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));  // 13th digit dropped
        // Tape bytes 23..29 belong to no field and come out as zeros ending in an F nibble.
        EXPECT_EQ(slice(tape, 23, 6), Bytes(6, 0x00));
        EXPECT_EQ(tape[29], 0x0F);
        // "51" becomes the single unsigned byte 0x51.
        EXPECT_EQ(tape[30], 0x51);
        EXPECT_EQ(slice(tape, 31, 2), Bytes({0x00, 0x0F}));
        EXPECT_EQ(tape[33], 'X');
        EXPECT_EQ(slice(tape, 34, 6), Bytes({0x00, 0x00, 0x00, 0x12, 0x34, 0x5F}));
        EXPECT_EQ(slice(tape, 40, 5), Bytes({0x01, 0x23, 0x45, 0x67, 0x8F}));
        EXPECT_EQ(slice(tape, 45, 6), Bytes({0x00, 0x00, 0x00, 0x00, 0x04, 0x2F}));
        EXPECT_EQ(slice(tape, 51, 6), Bytes({0x00, 0x00, 0x00, 0x06, 0x31, 0x2F}));
        EXPECT_EQ(slice(tape, 57, 30), slice(disk, 90, 30));
        EXPECT_EQ(slice(tape, 87, 57), slice(disk, 128, 57));
        // n packs as two digits with a sign. For n = 15 that is 0x01, 0x5F.
        EXPECT_EQ(slice(tape, 144, 2), Bytes({uint8_t(n / 10), uint8_t((n % 10) << 4 | 0xF)}));
        // Parts follow the fixed 146 bytes at a 29-byte stride, copied unchanged under the
        // identity table.
        for (int k = 0; k < n; ++k) EXPECT_EQ(slice(tape, 146 + 29 * k, 29), slice(disk, dtaus_test::part_offset(k), 29));

        Bytes back(dtaus_test::disk_c_size(n), 0xEE);
        ASSERT_EQ(tape_to_disk(Kind::c, tape.data(), n, back.data(), plain('C')), dtaus_test::disk_c_size(n));
        Bytes expect = disk;
        expect[43] = '0';                                  // 13th customer digit
        dtaus_test::put_text(expect, 120, 8, "");          // reserved bytes become blanks
        // The last section holds n - 2 - 4 * (s - 3) parts. Each slot after them comes back with
        // "00" in its first two bytes. For n = 3 (s = 3), slots 1..3 at 285, 314 and 343 get "00",
        // while n = 6 fills all four slots.
        const int s = dtaus_test::sections(n);
        if (s >= 3)
            for (int slot = n - 2 - 4 * (s - 3); slot < 4; ++slot)
                dtaus_test::put_text(expect, (s - 1) * 128 + slot * 29, 2, "00");
        EXPECT_EQ(back, expect);
    }
}

TEST(DtausConvert, GoldenE)
{
    const Bytes disk = golden_disk_e();
    Bytes tape(146, 0xEE);
    ASSERT_EQ(disk_to_tape(Kind::e, disk.data(), 0, tape.data(), plain('E')), 146);
    EXPECT_EQ(slice(tape, 0, 6), digits("E     "));
    EXPECT_EQ(slice(tape, 6, 4), Bytes({0x00, 0x00, 0x00, 0x3F}));
    EXPECT_EQ(slice(tape, 10, 7), Bytes({0x00, 0x00, 0x00, 0x00, 0x12, 0x34, 0x5F}));
    EXPECT_EQ(slice(tape, 17, 9), Bytes({0x00, 0x00, 0x00, 0x09, 0x87, 0x65, 0x43, 0x21, 0x0F}));
    EXPECT_EQ(slice(tape, 26, 9), Bytes({0x00, 0x00, 0x00, 0x00, 0x15, 0x00, 0x30, 0x54, 0x7F}));
    EXPECT_EQ(slice(tape, 35, 7), Bytes({0x00, 0x00, 0x00, 0x00, 0x06, 0x31, 0x2F}));
    EXPECT_EQ(slice(tape, 42, 51), Bytes(51, ' '));
    EXPECT_EQ(slice(tape, 93, 53), Bytes(53, ' '));

    Bytes back(128, 0xEE);
    ASSERT_EQ(tape_to_disk(Kind::e, tape.data(), 0, back.data(), plain('E')), 128);
    EXPECT_EQ(back, disk);
}

TEST(DtausConvert, TapeToDiskWithThreePartsFillsTheThirdSection)
{
    // A tape C record with n = 3 in EBCDIC becomes a 384-byte disk record:
    // section 3 holds the third part, three empty slots beginning with two
    // zero digits, then 12 blanks; the length value is 274.
    std::mt19937 rng(3);
    Bytes disk = dtaus_test::disk_c(rng, 3);
    Bytes tape(146 + 87);
    disk_to_tape(Kind::c, disk.data(), 3, tape.data(), plain('C'));
    // Overwrites the three parts with letters so their translation can be checked byte by byte.
    for (int i = 146; i < 233; ++i) tape[i] = static_cast<uint8_t>('A' + i % 26);
    Bytes out(384, 0xEE);
    const Convert cv{codetabae, 0xC3, 0xF0, 0x40};
    ASSERT_EQ(tape_to_disk(Kind::c, tape.data(), 3, out.data(), cv), 384);
    // The length value 187 + 29 * 3 = 274 appears as zoned digits under zone 0xF0, followed by the
    // type byte 0xC3.
    EXPECT_EQ(slice(out, 0, 5), Bytes({0xF0, 0xF2, 0xF7, 0xF4, 0xC3}));
    // The third part begins at tape offset 146 + 2 * 29 and lands at 256, the start of section 3,
    // translated through codetabae.
    for (int i = 0; i < 29; ++i) EXPECT_EQ(out[256 + i], codetabae[tape[146 + 58 + i]]);
    for (int slot = 1; slot < 4; ++slot) {
        const int at = 256 + 29 * slot;
        EXPECT_EQ(slice(out, at, 2), Bytes({0xF0, 0xF0}));
        EXPECT_EQ(slice(out, at + 2, 27), Bytes(27, 0x40));
    }
    // Four 29-byte slots end at 256 + 116 = 372, leaving 12 bytes of blank fill to the section end
    // at 384.
    EXPECT_EQ(slice(out, 372, 12), Bytes(12, 0x40));
    EXPECT_EQ(slice(out, 245, 11), Bytes(11, 0x40));  // fill behind two parts in section 2
}

TEST(DtausConvert, TapeTranslateRanges)
{
    // TX: translated A 0-2, 13-39, 54-145; C 0, 33, 57-143, 146 on;
    // E 0-5, 42-145. Everything else copied.
    struct Case {
        Kind kind;
        int len;
        std::vector<std::pair<int, int>> translated;
    };
    const Case cases[] = {
        {Kind::a, 146, {{0, 3}, {13, 40}, {54, 146}}},
        {Kind::c, 146 + 58, {{0, 1}, {33, 34}, {57, 144}, {146, 204}}},
        {Kind::e, 146, {{0, 6}, {42, 146}}},
    };
    Bytes xl(256);
    // Flipping the top bit changes every byte value, so an untranslated byte can never pass for a
    // translated one.
    for (int i = 0; i < 256; ++i) xl[i] = static_cast<uint8_t>(i ^ 0x80);
    for (const auto &c : cases) {
        Bytes src(c.len);
        // Multiplying by 7 gives varied source bytes across each record.
        for (int i = 0; i < c.len; ++i) src[i] = static_cast<uint8_t>(i * 7);
        Bytes dst(c.len);
        tape_translate(c.kind, src.data(), c.len, dst.data(), xl.data());
        for (int i = 0; i < c.len; ++i) {
            const bool tr = std::any_of(c.translated.begin(), c.translated.end(),
                                        [i](auto r) { return i >= r.first && i < r.second; });
            EXPECT_EQ(dst[i], tr ? xl[src[i]] : src[i]) << int(c.kind) << " offset " << i;
        }
    }
}

TEST(DtausConvert, RandomDiskTapeDiskRoundTrip)
{
    std::mt19937 rng(11);
    for (int rep = 0; rep < 200; ++rep) {
        // n is only used for C. A and E are converted with 0 parts.
        const int n = static_cast<int>(rng() % 16);
        const Kind kind = rep % 3 == 0 ? Kind::a : rep % 3 == 1 ? Kind::c : Kind::e;
        const Bytes disk = kind == Kind::a   ? dtaus_test::disk_a(rng)
                           : kind == Kind::c ? dtaus_test::disk_c(rng, n)
                                             : dtaus_test::disk_e(rng);
        const int nn = kind == Kind::c ? n : 0;
        // These are the largest sizes: 581 tape bytes and 768 disk bytes, both for 15 parts.
        Bytes tape(581), back(768);
        // The type byte is taken from disk offset 4, where it follows the four length digits. On
        // the way back it comes from tape offset 0.
        const int tl = disk_to_tape(kind, disk.data(), nn, tape.data(), plain(disk[4]));
        const int dl = tape_to_disk(kind, tape.data(), nn, back.data(), plain(tape[0]));
        ASSERT_EQ(dl, static_cast<int>(disk.size()));
        ASSERT_EQ(Bytes(back.begin(), back.begin() + dl), disk) << rep;
        Bytes again(581);
        // A second disk-to-tape pass must give the same length and bytes, so the round trip is
        // stable both ways.
        ASSERT_EQ(disk_to_tape(kind, back.data(), nn, again.data(), plain(back[4])), tl);
        ASSERT_TRUE(std::equal(tape.begin(), tape.begin() + tl, again.begin()));
    }
}
