// Every output record format but the ASN.1 ones, written with seeded random
// records of many sources (text, binary, zero bytes, delimiters, CR LF, a
// lone CR at the end, lines over 32766 bytes, empty records, records that
// hold their own length and ones that do not, DTAUS records valid, with
// counts that disagree with their lengths and with fields no other layout
// gives back): each record is refused at the put, with nothing of it
// written, or read back in the same format (a DTAUS code that converts: by
// its inverse code) as the record put. The reads ask for 32768 bytes, as
// the program's record loop does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "dtaus_records.h"
#include "fileio/fiomod_dtaus_core.h"
#include "fio_test_util.h"
#include "fiomod_dtaus.h"

using namespace fiotest;

namespace {

constexpr int32_t kReadSize = 32768;  // what a read of the program asks for
constexpr int32_t kRefused = 35;      // a record its format cannot frame

// ---- records of many sources ----------------------------------------------------

class Source {
public:
    // Records over 32768 bytes only for a text output: no decompression
    // hands a longer one to any other.
    Source(uint32_t seed, Bytes delim, bool text_output)
        : rng_(seed), delim_(std::move(delim)), longest_(text_output ? 6 : 4)
    {
    }

    std::mt19937 &rng() { return rng_; }

    std::size_t below(std::size_t n) { return rng_() % n; }

    Bytes text(std::size_t n)
    {
        Bytes r(n);
        for (auto &b : r) b = static_cast<uint8_t>(0x20 + below(95));
        return r;
    }

    Bytes binary(std::size_t n)
    {
        Bytes r(n);
        for (auto &b : r) b = static_cast<uint8_t>(rng_());
        return r;
    }

    Bytes with(Bytes r, const Bytes &inside)
    {
        const std::size_t at = r.empty() ? 0 : below(r.size() + 1);
        r.insert(r.begin() + static_cast<std::ptrdiff_t>(at), inside.begin(), inside.end());
        return r;
    }

    // A record that begins with its own length (2 bytes, or a 4-byte head
    // whose first 2 bytes count), mostly right, sometimes one off.
    Bytes own_length(std::size_t head, std::size_t n)
    {
        Bytes r = binary(std::max(n, head));
        std::size_t value = r.size();
        if (below(4) == 0) value += below(2) == 0 ? 1 : static_cast<std::size_t>(-1);
        r[0] = static_cast<uint8_t>(value >> 8);
        r[1] = static_cast<uint8_t>(value);
        return r;
    }

    // An eaf record: 4 or 6 length digits, a letter, data; the count
    // sometimes one off unless exact.
    Bytes eaf(int digits, char letter, bool exact = false)
    {
        const std::size_t total = 7 + below(80);
        char head[8];
        std::snprintf(head, sizeof head, digits == 4 ? "%04zu" : "%06zu",
                      !exact && below(8) == 0 ? total + 1 : total);
        Bytes r(head, head + digits);
        r.push_back(static_cast<uint8_t>(letter));
        while (r.size() < total) r.push_back(static_cast<uint8_t>(rng_()));
        return r;
    }

    Bytes next()
    {
        switch (below(16)) {
        case 0: return text(below(120));
        case 1: return binary(below(300));
        case 2: return with(text(below(60)), {0x00});
        case 3: return with(text(below(60)), {'\n'});
        case 4: return with(text(below(60)), {'\r', '\n'});
        case 5: return concat({text(below(60)), {'\r'}});
        case 6: return with(text(below(60)), delim_);
        case 7: return concat({text(below(60)), Bytes(delim_.begin(), delim_.begin() + 1)});
        case 8: {
            // Around the longest text line a read takes whole.
            static constexpr std::size_t kLong[] = {32765, 32766, 32767, 32768, 32769, 40000};
            return text(kLong[below(longest_)]);
        }
        case 9: return {};
        case 10: return {0x1A};
        case 11: return own_length(2, below(200));
        case 12: return own_length(4, below(200));
        case 13: return eaf(below(2) == 0 ? 4 : 6, "ABE"[below(3)]);
        case 14: return concat({text(below(40)), {0x1A}});
        default: return concat({{0x1A}, text(below(40))});
        }
    }

private:
    std::mt19937 rng_;
    Bytes delim_;
    std::size_t longest_;
};

struct Config {
    const char *name;
    int32_t format;
    int32_t recsize;
    DelimiterCode delim;
};

Bytes delimiter_bytes(DelimiterCode d)
{
    const auto len = d >> 24;
    if (len == 1) return {static_cast<uint8_t>(d)};
    if (len == 2) return {static_cast<uint8_t>(d >> 8), static_cast<uint8_t>(d)};
    return {'\n'};
}

// The bytes on the file so far (the handle's stream flushed).
std::uintmax_t written_size(FioControl *h, const std::string &path)
{
    std::fflush(h->file);
    return std::filesystem::file_size(path);
}

struct Written {
    std::vector<int32_t> codes;
    std::vector<Bytes> kept;  // the records put with 0 (or 1 and 4: fix)
    int32_t close_rc = 0;
    Bytes file;
};

// Puts every record; a refused one must leave the file as it was.
Written write_all(const Config &c, const std::vector<Bytes> &records, const std::string &path)
{
    Written w;
    OpenArgs a = writer(path, c.format, c.recsize, c.delim);
    a.pad = {0x2A, 1};
    FioControl *h = nullptr;
    EXPECT_EQ(a.open(&h), 0) << c.name;
    if (h == nullptr) return w;
    for (const Bytes &r : records) {
        const auto before = written_size(h, path);
        const int32_t rc = put(&h, r);
        w.codes.push_back(rc);
        if (rc == kRefused) {
            EXPECT_EQ(written_size(h, path), before) << c.name << ": a refused record left bytes";
        } else {
            w.kept.push_back(r);
        }
    }
    w.close_rc = close(&h);
    w.file = read_file(path);
    return w;
}

// Every get of the file with one buffer of kReadSize bytes, up to the first
// answer other than 0.
std::vector<Got> read_all(const Config &c, const std::string &path)
{
    OpenArgs a = reader(path, c.format, c.recsize, c.delim);
    FioControl *h = nullptr;
    EXPECT_EQ(a.open(&h), 0) << c.name;
    if (h == nullptr) return {};
    std::vector<Got> gets;
    Bytes buf(kReadSize);
    for (;;) {
        Got g;
        int32_t reclen = 0;
        int32_t size = kReadSize;
        fioget(&h, &g.rc, &reclen, buf.data(), &size);
        if (g.rc == 0) g.data.assign(buf.begin(), buf.begin() + reclen);
        gets.push_back(std::move(g));
        if (gets.back().rc != 0) break;
    }
    close(&h);
    return gets;
}

// What a fix output gives back of a record put: padded with 2A or cut to
// the record size (answered 4 and 1 at the put).
Bytes as_fix(const Bytes &r, int32_t size, int32_t rc)
{
    Bytes want = r;
    want.resize(static_cast<std::size_t>(size), 0x2A);
    EXPECT_EQ(rc, r.size() < want.size() ? 4 : r.size() > want.size() ? 1 : 0);
    return want;
}

}  // namespace

TEST(OutputFormatProperty, EveryRecordIsRefusedOrReadBackAsPut)
{
    const std::vector<Config> configs = {
        {"variable", 0, 0, 0},
        {"var2b_data", 16, 0, 0},
        {"var_intel", 56, 0, 0},
        {"var_4b", 32, 0, 0},
        {"var_ascii", 40, 0, 0},
        {"var_ebcdic", 48, 0, 0},
        {"var_2b_in", 64, 0, 0},
        {"var_4b_in", 72, 0, 0},
        {"eaf", 18, 0, 0},
        {"fix 1", 1, 1, 0},
        {"fix 80", 1, 80, 0},
        {"undefined 7", 2, 7, 0},
        {"undefined 512", 2, 512, 0},
        {"stream", 3, 0, 0},
        {"stream LF given", 3, 0, 0x0100000A},
        {"stream CR LF", 3, 0, 0x02000D0A},
        {"stream LF CR", 3, 0, 0x02000A0D},
        {"stream 1A", 3, 0, 0x0100001A},
        {"stream 00", 3, 0, 0x01000000},
        {"stream LF LF", 3, 0, 0x02000A0A},
        {"stream 1A 1A", 3, 0, 0x02001A1A},
        {"stream CR 1A", 3, 0, 0x02000D1A},
        {"stream ;", 3, 0, 0x0100003B},
    };
    TempDir dir;
    for (const Config &c : configs) {
        for (uint32_t seed = 1; seed <= 8; ++seed) {
            SCOPED_TRACE(testing::Message() << c.name << " seed " << seed);
            Source src(seed * 7919 + static_cast<uint32_t>(c.format), delimiter_bytes(c.delim), c.format == 3);
            std::vector<Bytes> records;
            const std::size_t count = 20 + src.below(40);
            for (std::size_t i = 0; i < count; ++i) records.push_back(src.next());
            // Records of the format's own shape, so that many are kept: eaf
            // groups of both digit counts (closing a group left open),
            // records that hold their length.
            const std::size_t shaped = c.format == 18 ? 9 : c.format == 64 || c.format == 72 ? 12 : 0;
            if (c.format == 18)
                for (const int digits : {4, 6, 4})
                    for (const char letter : {'A', 'B', 'E'}) records.push_back(src.eaf(digits, letter, true));
            if (c.format == 64 || c.format == 72)
                for (int i = 0; i < 12; ++i) {
                    Bytes r = src.binary(4 + src.below(100));
                    r[0] = static_cast<uint8_t>(r.size() >> 8);
                    r[1] = static_cast<uint8_t>(r.size());
                    records.push_back(r);
                }
            const std::string path = dir.file("out");
            const Written w = write_all(c, records, path);
            for (const int32_t rc : w.codes) {
                const bool fix = c.format == 1 && (rc == 1 || rc == 4);
                ASSERT_TRUE(rc == 0 || rc == kRefused || fix) << rc;
            }
            if (w.close_rc != 0) {
                // Only an eaf group left open is refused at the close.
                ASSERT_EQ(c.format, 18);
                ASSERT_EQ(w.close_rc, 50);
                continue;
            }
            if (c.format == 2) {
                // undefined: the bytes as they were, in blocks of the
                // record size (and the blocks, when the records were).
                Bytes all;
                for (const Bytes &r : w.kept) all.insert(all.end(), r.begin(), r.end());
                ASSERT_EQ(w.file, all);
                Bytes back;
                for (const Got &g : read_all(c, path)) {
                    if (g.rc == 2) break;
                    ASSERT_EQ(g.rc, 0);
                    ASSERT_LE(g.data.size(), static_cast<std::size_t>(c.recsize));
                    back.insert(back.end(), g.data.begin(), g.data.end());
                }
                ASSERT_EQ(back, all);
                continue;
            }
            std::vector<Bytes> want;
            std::size_t k = 0;
            for (std::size_t i = 0; i < records.size(); ++i) {
                if (w.codes[i] == kRefused) continue;
                want.push_back(c.format == 1 ? as_fix(w.kept[k], c.recsize, w.codes[i]) : w.kept[k]);
                ++k;
            }
            const std::vector<Got> gets = read_all(c, path);
            for (std::size_t i = 0; i < want.size(); ++i) {
                ASSERT_LT(i, gets.size());
                ASSERT_EQ(gets[i].rc, 0) << "record " << i;
                ASSERT_TRUE(gets[i].data == want[i])
                    << "record " << i << " of " << want[i].size() << " bytes: "
                    << testing::PrintToString(Bytes(want[i].begin(), want[i].begin() + std::min<std::size_t>(want[i].size(), 40)))
                    << " came back as "
                    << testing::PrintToString(Bytes(gets[i].data.begin(), gets[i].data.begin() + std::min<std::size_t>(gets[i].data.size(), 40)));
            }
            ASSERT_EQ(gets.size(), want.size() + 1);
            ASSERT_EQ(gets.back().rc, 2);
            // Not a property that refuses everything: the plain text, or
            // most records of the format's own shape, are kept.
            EXPECT_GE(want.size(), shaped > 0 ? shaped - 3 : records.size() / 4);
        }
    }
}

// ---- DTAUS -----------------------------------------------------------------------

namespace {

namespace core = zark::fio::dtaus;
using dtaus_test::Span;

// The character bytes of each layout (besides the type byte and the
// extension parts): what the translating codes take through their tables.
const std::vector<Span> kTapeCharsA = {{1, 2}, {13, 27}, {54, 57}, {145, 1}};
const std::vector<Span> kTapeCharsC = {{33, 1}, {57, 87}};
const std::vector<Span> kTapeCharsE = {{1, 5}, {42, 51}};
// Bytes the tape layout has and the disk layout does not: blanks that a
// TX code translates, nothing a conversion carries.
const std::vector<Span> kTapeBlanksA = {{111, 34}};
const std::vector<Span> kTapeBlanksE = {{93, 53}};

enum class Layout { disk, tape };

struct Code {
    const char *name;
    int32_t write;
    std::vector<int32_t> read;  // the codes that read back what it writes
    Layout source;
    bool ebcdic;                // source records in EBCDIC
};

// The 256-byte table of a code (identity for the ones without).
std::vector<uint8_t> table_of(int32_t code)
{
    std::vector<uint8_t> t(256);
    for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
    switch (code) {
    case 104: case 88: case 160: case 200:
        std::copy(codetabae, codetabae + 256, t.begin());
        break;
    case 112: case 136: case 168: case 80:
        std::copy(codetabea, codetabea + 256, t.begin());
        t[0x4A] = 0x5B;
        t[0xE0] = 0x5C;
        t[0x5A] = 0x5D;
        t[0xA1] = 0x7E;
        break;
    case 120: case 144: case 184: case 176:
        std::copy(codetabea, codetabea + 256, t.begin());
        break;
    default: break;
    }
    return t;
}

char kind_of(const Bytes &r, Layout l)
{
    const uint8_t t = r[l == Layout::disk ? 4 : 0];
    return (t & 0x0F) == 1 ? 'A' : (t & 0x0F) == 3 ? 'C' : 'E';
}

Bytes tape_of(const Bytes &disk)
{
    const char k = kind_of(disk, Layout::disk);
    const core::Kind kind = k == 'A' ? core::Kind::a : k == 'C' ? core::Kind::c : core::Kind::e;
    const int n = kind == core::Kind::c ? core::disk_count(disk.data()) : 0;
    Bytes tape(581);
    const core::Convert cv{core::table_bytes(core::Table::identity), disk[4], 0x30, 0x20};
    tape.resize(static_cast<std::size_t>(core::disk_to_tape(kind, disk.data(), n, tape.data(), cv)));
    return tape;
}

Bytes ebcdic_tape(const Bytes &tape)
{
    const char k = kind_of(tape, Layout::tape);
    const core::Kind kind = k == 'A' ? core::Kind::a : k == 'C' ? core::Kind::c : core::Kind::e;
    Bytes out(tape.size());
    core::tape_translate(kind, tape.data(), static_cast<int>(tape.size()), out.data(), codetabae);
    return out;
}

struct Record {
    Bytes bytes;
    bool canonical;  // given back by the inverse code (as the tables give)
};

// Whether the inverse code gives back a C record changed in the given way
// (numbered as in c_record); dtaus_d and dtaus_t write it as it is.
bool given_back(int32_t write, Layout source, int change)
{
    const bool plain = write == 96 || write == 152;
    const bool dx = write == 104 || write == 112 || write == 120;
    if (source == Layout::disk) {
        if (plain || dx) return true;
        // A disk-to-tape code: the count, the digits, the reserved bytes,
        // the fill and the length digits come back only as canonical.
        return change != 0 && change != 1 && change != 2 && change != 4 && change != 5 && change != 8;
    }
    if (change == 0) return false;  // no tape reader takes its length
    const bool td = write == 192 || write == 200 || write == 80 || write == 176;
    return !td || change >= 5;
}

// A C record of the source layout, canonical or changed in one of the ways
// some layout or code does not carry.
Record c_record(std::mt19937 &rng, const Code &code)
{
    const int n = static_cast<int>(rng() % 16);
    const Bytes disk = dtaus_test::disk_c(rng, n);
    const bool tape = code.source == Layout::tape;
    Bytes r = tape ? tape_of(disk) : disk;
    if (code.ebcdic) r = tape ? ebcdic_tape(r) : dtaus_test::to_ebcdic(r);
    const uint8_t zone = code.ebcdic ? 0xF0 : 0x30;
    const uint8_t blank = code.ebcdic ? 0x40 : 0x20;
    const int change = static_cast<int>(rng() % 16);
    const auto at = [&](int off, int len) {
        return static_cast<std::size_t>(off) + rng() % static_cast<unsigned>(len);
    };
    if (!tape) {
        switch (change) {
        case 0: dtaus_test::put_digits(r, 185, 2, static_cast<uint64_t>((n + 1) % 16)); break;  // count
        case 1: r[at(5, 38)] = blank; break;                                       // in a digit field
        case 2: r[at(5, 38)] = static_cast<uint8_t>(zone ^ 0xC0); break;           // another zone
        case 3: r[43] = static_cast<uint8_t>(zone | (1 + rng() % 9)); break;       // 13th digit
        case 4: r[at(120, 8)] = 'X'; break;                                        // reserved
        case 5: r[r.size() - 1] = 'Z'; break;                                      // section fill
        case 6: r[at(90, 30)] = static_cast<uint8_t>(rng()); break;                // a character
        case 7:
            // An empty slot of a last section from the third on.
            if (dtaus_test::sections(n) >= 3 && (n - 2) % 4 != 0) r[r.size() - 20] = 'Q';
            break;
        case 8: r[3] = static_cast<uint8_t>(r[3] ^ 0x30); break;                   // length digit
        default: break;
        }
    } else {
        switch (change) {
        case 0: r.insert(r.end(), 29, blank); break;                 // a part the count does not count
        case 1: r[5] = static_cast<uint8_t>((r[5] & 0xF0) | 0x0C); break;  // sign nibble
        case 2: r[1] = static_cast<uint8_t>(r[1] | 0x10); break;     // leading nibble of 8 digits
        case 3: r[at(23, 6)] = 0x01; break;                          // fixed zero bytes
        case 4: r[29] = 0x1F; break;                                 // fixed 0F
        case 5: r[at(57, 87)] = static_cast<uint8_t>(rng()); break;  // a character
        case 6: r[17] = 0xAB; break;                                 // customer digits above 9
        case 7: r[31] = 0xAB; break;                                 // packed digits above 9
        default: break;
        }
    }
    return {r, given_back(code.write, code.source, change)};
}

Record ae_record(std::mt19937 &rng, const Code &code, char kind)
{
    Bytes r = kind == 'A' ? dtaus_test::disk_a(rng) : dtaus_test::disk_e(rng);
    if (code.source == Layout::tape) r = tape_of(r);
    if (code.ebcdic) r = code.source == Layout::tape ? ebcdic_tape(r) : dtaus_test::to_ebcdic(r);
    return {r, true};
}

// Marks the bytes of a source record that go through the tables (1) and
// those no conversion gives back (2: a disk C record's 13th digit and the
// empty slots of its last section from the third on).
std::vector<int> byte_kinds(const Bytes &r, const Code &code, int32_t group_write)
{
    std::vector<int> kinds(r.size(), 0);
    const bool disk = code.source == Layout::disk;
    const char k = kind_of(r, code.source);
    auto mark = [&](const std::vector<Span> &spans, int v) {
        for (const Span &s : spans)
            for (int i = s.off; i < s.off + s.len; ++i) kinds[static_cast<std::size_t>(i)] = v;
    };
    const bool dx = group_write == 104 || group_write == 112 || group_write == 120;
    const bool tx = group_write == 160 || group_write == 168 || group_write == 184;
    if (dx) {
        std::fill(kinds.begin(), kinds.end(), 1);
        return kinds;
    }
    kinds[disk ? 4 : 0] = 1;
    if (disk) {
        mark(k == 'A' ? dtaus_test::kCharsA : k == 'C' ? dtaus_test::kCharsC : dtaus_test::kCharsE, 1);
    } else {
        mark(k == 'A' ? kTapeCharsA : k == 'C' ? kTapeCharsC : kTapeCharsE, 1);
        if (tx && k == 'A') mark(kTapeBlanksA, 1);
        if (tx && k == 'E') mark(kTapeBlanksE, 1);
    }
    if (k != 'C') return kinds;
    const int n = disk ? core::disk_count(r.data()) : core::tape_count(r.data());
    for (int p = 0; p < n; ++p) mark({{disk ? dtaus_test::part_offset(p) : 146 + 29 * p, 29}}, 1);
    if (!disk || code.write == 96) return kinds;
    kinds[43] = 2;
    const int s = dtaus_test::sections(n);
    if (s >= 3)
        for (int slot = n - 2 - 4 * (s - 3); slot < 4; ++slot) mark({{(s - 1) * 128 + slot * 29, 29}}, 2);
    return kinds;
}

}  // namespace

TEST(OutputFormatProperty, DtausRecordsAreRefusedOrReadBackByTheInverseCode)
{
    const std::vector<Code> codes = {
        {"dtaus_d", 96, {96}, Layout::disk, false},
        {"dtaus_d ebcdic", 96, {96}, Layout::disk, true},
        {"dtaus_d_ae", 104, {112, 120}, Layout::disk, false},
        {"dtaus_d_ea0", 112, {104}, Layout::disk, true},
        {"dtaus_d_ea1", 120, {104}, Layout::disk, true},
        {"dtaus_dt", 128, {192}, Layout::disk, false},
        {"dtaus_dt ebcdic", 128, {192}, Layout::disk, true},
        {"dtaus_dt_ae", 88, {80, 176}, Layout::disk, false},
        {"dtaus_dt_ea0", 136, {200}, Layout::disk, true},
        {"dtaus_dt_ea1", 144, {200}, Layout::disk, true},
        {"dtaus_t", 152, {152}, Layout::tape, false},
        {"dtaus_t ebcdic", 152, {152}, Layout::tape, true},
        {"dtaus_t_ae", 160, {168, 184}, Layout::tape, false},
        {"dtaus_t_ea0", 168, {160}, Layout::tape, true},
        {"dtaus_t_ea1", 184, {160}, Layout::tape, true},
        {"dtaus_td", 192, {128}, Layout::tape, false},
        {"dtaus_td ebcdic", 192, {128}, Layout::tape, true},
        {"dtaus_td_ae", 200, {136, 144}, Layout::tape, false},
        {"dtaus_td_ea0", 80, {88}, Layout::tape, true},
        {"dtaus_td_ea1", 176, {88}, Layout::tape, true},
    };
    TempDir dir;
    for (const Code &code : codes) {
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(testing::Message() << code.name << " seed " << seed);
            std::mt19937 rng(seed * 104729 + static_cast<uint32_t>(code.write));
            std::vector<Record> records;
            for (int files = 1 + static_cast<int>(rng() % 2); files > 0; --files) {
                records.push_back(ae_record(rng, code, 'A'));
                for (int i = static_cast<int>(rng() % 12); i > 0; --i) records.push_back(c_record(rng, code));
                records.push_back(ae_record(rng, code, 'E'));
            }
            const std::string path = dir.file("dtaus");
            OpenArgs a = writer(path, code.write);
            FioControl *h = nullptr;
            ASSERT_EQ(a.open(&h), 0);
            std::vector<Bytes> kept;
            for (const Record &r : records) {
                const auto before = written_size(h, path);
                const int32_t rc = put(&h, r.bytes);
                ASSERT_TRUE(rc == 0 || rc == 50) << rc;
                // What comes back is written; the rest is refused.
                EXPECT_EQ(rc, r.canonical ? 0 : 50);
                if (rc == 0) {
                    kept.push_back(r.bytes);
                } else {
                    EXPECT_EQ(written_size(h, path), before);
                }
            }
            ASSERT_EQ(close(&h), 0);
            const std::vector<uint8_t> out = table_of(code.write);
            for (const int32_t inverse : code.read) {
                const std::vector<uint8_t> back = table_of(inverse);
                const std::vector<Got> gets = read_all({code.name, inverse, 0, 0}, path);
                ASSERT_EQ(gets.size(), kept.size() + 1) << "read with " << inverse;
                ASSERT_EQ(gets.back().rc, 2);
                for (std::size_t i = 0; i < kept.size(); ++i) {
                    const Bytes &put_rec = kept[i];
                    const Bytes &got = gets[i].data;
                    ASSERT_EQ(gets[i].rc, 0);
                    ASSERT_EQ(got.size(), put_rec.size()) << "record " << i;
                    const std::vector<int> kinds = byte_kinds(put_rec, code, code.write);
                    const uint8_t zone = static_cast<uint8_t>(got[0] & 0xF0);
                    for (std::size_t j = 0; j < got.size(); ++j) {
                        if (kinds[j] == 0) {
                            ASSERT_EQ(got[j], put_rec[j]) << "record " << i << " byte " << j;
                        } else if (kinds[j] == 1) {
                            ASSERT_EQ(got[j], back[out[put_rec[j]]]) << "record " << i << " character " << j;
                        } else if (j == 43) {
                            ASSERT_EQ(got[j], zone) << "record " << i << ": the 13th digit comes back 0";
                        }
                    }
                }
            }
        }
    }
}
