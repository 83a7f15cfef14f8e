// Shared by the seed makers of the adc fuzz targets: blocks that ask for
// the record rebuild (a flag word in the first length entry), packed the
// way a writer that uses it packs them, so that ZRKREBLD restores exactly
// the records given. This system never writes such blocks, so the packing
// is built here from what the rebuild undoes: it takes the fields out of
// the records into the entries' upper bytes, codes the runs equal to the
// record before as 0xAA and marks each record's first or last byte with
// 0xEE, in the reverse order of the rebuild.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "nucmod_adc.h"

namespace adc_rebuild {

using Bytes = std::vector<uint8_t>;

// The fields of the flag word, as the rebuild reads them.
constexpr uint32_t kind(uint32_t k) { return k << 28; }
constexpr uint32_t at(uint32_t position) { return position << 17; }
constexpr uint32_t kFill = 1u << 31;
constexpr uint32_t field(uint32_t mode, uint32_t width = 1) { return mode << 26 | (width - 1) << 24; }
// Field modes 2 and 3 store up to three bytes at a0, a0 + a1 and
// a0 + a1 + a2; bit 6 of a0 is bit 0 of the mode (a0 >= 64 in mode 3).
constexpr uint32_t offsets(uint32_t mode, uint32_t a0, uint32_t a1, uint32_t a2)
{
    return mode << 26 | (a0 & 0x3F) << 20 | (a1 & 0x3F) << 14 | (a2 & 0x3F) << 8;
}

constexpr uint8_t kMarker = 0xEE;
constexpr uint8_t kRun = 0xAA;

struct Packed {
    std::vector<int32_t> lengths;
    Bytes data;
};

namespace detail {

struct Flags {
    uint32_t kind, field_mode, width, pos, a0, a1, a2;
    bool fill;
    explicit Flags(uint32_t f)
        : kind((f >> 28) & 7), field_mode((f >> 26) & 3), width(((f >> 24) & 3) + 1), pos((f >> 17) & 0x7F),
          a0((f >> 20) & 0x7F), a1((f >> 14) & 0x3F), a2((f >> 8) & 0x3F), fill((f >> 31) != 0)
    {
    }
};

// Takes the bytes at the positions the rebuild stores into out of rec
// (left 0x00 there) into the entry's upper bytes; false when the record
// cannot be described (a four-byte field whose first two bytes do not
// share the zone of the third).
inline bool take_fields(const Flags &g, Bytes &rec, uint32_t &entry)
{
    const uint32_t len = static_cast<uint32_t>(rec.size());
    uint32_t upper = 0;
    auto take = [&](uint32_t p, int shift) {
        upper |= uint32_t(rec[p]) << shift;
        rec[p] = 0;
    };
    if (g.field_mode == 1 && g.width >= 2) {
        if (g.pos + g.width > len) return true; // not treated: the entry is the length alone
        const uint32_t p = g.pos;
        if (g.width == 4) {
            const uint8_t zone = rec[p + 2] & 0xF0;
            if ((rec[p] & 0xF0) != zone || (rec[p + 1] & 0xF0) != zone) return false;
            upper = uint32_t(rec[p] & 0x0F) << 28 | uint32_t(rec[p + 1] & 0x0F) << 24;
            rec[p] = rec[p + 1] = 0;
            take(p + 2, 16);
            take(p + 3, 8);
        } else {
            take(p, 24);
            take(p + 1, 16);
            if (g.width == 3) take(p + 2, 8);
        }
    } else if (g.field_mode == 1) {
        if (g.pos < len) take(g.pos, 24);
    } else {
        if (g.a0 < len) take(g.a0, 24);
        if (g.a1 != 0) {
            if (g.a0 + g.a1 < len) take(g.a0 + g.a1, 16);
            if (g.a2 != 0 && g.a0 + g.a1 + g.a2 < len) take(g.a0 + g.a1 + g.a2, 8);
        }
    }
    entry |= upper;
    return true;
}

// Codes the run at pos of cur that equals prev as 0xAA bytes.
inline void code_run(Bytes &cur, const Bytes &prev, uint32_t pos)
{
    for (size_t k = pos; k < cur.size() && k < prev.size() && cur[k] == prev[k]; ++k) cur[k] = kRun;
}

inline bool text_lines(uint32_t flags, const Flags &g, const std::vector<Bytes> &recs, Packed &out)
{
    const uint8_t delim = g.kind == 1 ? 0x0A : 0x25;
    Bytes prev_line;
    for (size_t i = 0; i < recs.size(); ++i) {
        const Bytes &r = recs[i];
        if (r.empty() || r.back() != delim || r.size() > 255) return false;
        Bytes line(r.begin(), r.end() - 1);
        const Bytes original = line;
        if (g.pos < prev_line.size() && g.pos < line.size()) code_run(line, prev_line, g.pos);
        prev_line = original;
        line.push_back(delim);
        out.data.insert(out.data.end(), line.begin(), line.end());
        out.lengths.push_back(static_cast<int32_t>(r.size()));
    }
    out.lengths[0] = static_cast<int32_t>(flags | static_cast<uint32_t>(out.lengths[0]));
    return true;
}

} // namespace detail

// Packs the records under the flag word flags (its low bits are replaced
// by what record 0 needs); false when these records cannot be packed so
// (a record over 255 bytes where lengths are one byte, a 0xEE where a
// marker goes, a 0xAA where a run is coded, a text line without its
// delimiter).
inline bool pack(uint32_t flags, const std::vector<Bytes> &recs, Packed &out)
{
    const detail::Flags g(flags);
    out = Packed{};
    if (recs.empty()) return false;
    if (g.kind == 1 || g.kind == 2) return detail::text_lines(flags & 0xFFFE0000u, g, recs, out);
    if (g.kind != 0 && g.kind != 5 && g.kind != 6) return false;
    const bool marked = g.kind != 0;
    const bool one_byte = marked || g.fill || g.field_mode != 0;
    std::vector<Bytes> packed;
    std::vector<uint32_t> entries;
    for (size_t i = 0; i < recs.size(); ++i) {
        Bytes r = recs[i];
        for (uint8_t b : r)
            if ((marked && b == kMarker) || (g.fill && b == kRun)) return false;
        if (one_byte && r.size() > 255) return false;
        uint32_t entry = static_cast<uint32_t>(r.size());
        if (i > 0 && g.field_mode != 0 && !detail::take_fields(g, r, entry)) return false;
        packed.push_back(r);
        entries.push_back(entry);
    }
    if (g.fill) {
        const uint32_t pos = g.field_mode == 0 ? g.pos : 0;
        // The rebuild fills in order, each record from the one before as
        // already filled, which is the record before as packed above.
        for (size_t i = packed.size() - 1; i > 0; --i)
            if (pos < packed[i - 1].size() && pos < packed[i].size()) detail::code_run(packed[i], packed[i - 1], pos);
    }
    for (size_t i = 0; i < packed.size(); ++i) {
        Bytes &r = packed[i];
        uint32_t &e = entries[i];
        if (marked) {
            if (r.empty()) {
                if (g.kind == 6 && e != 0) return false;
                e = (e & 0xFFFFFF00u) | kMarker;
            } else {
                uint8_t &b = g.kind == 5 ? r.front() : r.back();
                if (b == kMarker) return false;
                e = (e & 0xFFFFFF00u) | b;
                b = kMarker;
            }
        }
        out.data.insert(out.data.end(), r.begin(), r.end());
    }
    // A record 0 of kind 5 or 6 must not read as empty: its low byte
    // carries its first or last byte.
    entries[0] = (flags & 0xFFFFFF00u) | (entries[0] & 0xFF);
    if (g.kind == 5 && recs.size() > 0 && packed.back().size() > 254) return false;
    for (uint32_t e : entries) out.lengths.push_back(static_cast<int32_t>(e));
    return true;
}

// Whether ZRKREBLD restores the records from the packed entries and data.
inline bool restores(const Packed &p, const std::vector<Bytes> &recs)
{
    std::vector<int32_t> lengths = p.lengths;
    Bytes data = p.data;
    if (data.empty()) data.reserve(1);
    Bytes work(ZK_ADC_WORK_BYTES);
    int32_t rc = -1;
    const int32_t n = static_cast<int32_t>(lengths.size()), d = static_cast<int32_t>(p.data.size());
    ZRKREBLD(&rc, &n, lengths.data(), &d, data.data(), work.data());
    if (rc != 0) return false;
    size_t at = 0;
    for (size_t i = 0; i < recs.size(); ++i) {
        const size_t len = static_cast<size_t>(lengths[i]);
        if (len != recs[i].size() || at + len > data.size()) return false;
        if (!std::equal(recs[i].begin(), recs[i].end(), data.begin() + static_cast<std::ptrdiff_t>(at))) return false;
        at += len;
    }
    return at == data.size();
}

// Records that the packings above can describe: fixed-layout lines of
// names, digits and a code (no 0xAA, no 0xEE), count of them, each cut to
// at most most bytes; with a delimiter, each ends with it.
inline std::vector<Bytes> sample_records(size_t count, size_t most, uint32_t seed, int delimiter = -1)
{
    std::mt19937 g(seed);
    static const char *const names[] = {"MUELLER", "SCHMIDT", "MEYER", "KOCH", "WAGNER"};
    static const char *const towns[] = {"BERLIN", "HAMBURG", "KOELN"};
    std::vector<Bytes> out;
    for (size_t i = 0; i < count; ++i) {
        char line[128];
        const int n = std::snprintf(line, sizeof line, "%-10s%08u %-8s%04u %c%s", names[g() % 5],
                                    static_cast<unsigned>(g() % 100000000), towns[g() % 3],
                                    static_cast<unsigned>(g() % 10000), static_cast<char>('A' + g() % 4),
                                    g() % 4 == 0 ? " NOTE 1234567890 ABCDEFGHIJ KLMNOPQRSTUVWXYZ 0987654321" : "");
        Bytes r(line, line + std::min<size_t>(static_cast<size_t>(n), most));
        if (delimiter >= 0) r.push_back(static_cast<uint8_t>(delimiter));
        out.push_back(r);
    }
    return out;
}

// The packings the seed makers use: every kind, fill and field mode of the
// flag word, over records of one of the samples.
struct Case {
    uint32_t flags;
    std::vector<Bytes> records;
};

inline std::vector<Case> cases()
{
    std::vector<Case> out;
    const auto recs = [](size_t count, uint32_t seed, size_t most = 200) { return sample_records(count, most, seed); };
    for (uint32_t width = 1; width <= 4; ++width) out.push_back({field(1, width) | at(10), recs(30, width)});
    out.push_back({field(1, 2) | at(60), recs(20, 5)}); // only the long records (87 bytes) are treated
    out.push_back({offsets(2, 3, 9, 20), recs(30, 6)});
    out.push_back({offsets(2, 12, 0, 0), recs(12, 7)});
    out.push_back({offsets(3, 66, 2, 1), recs(25, 8)}); // a0 = 66 with the mode's bit 6
    out.push_back({kFill | at(10), recs(40, 9)});
    out.push_back({kFill | at(0), recs(40, 10)});
    out.push_back({kFill | field(1, 3) | at(18), recs(30, 11)});
    out.push_back({kFill | offsets(2, 5, 4, 3), recs(30, 12)});
    out.push_back({kind(5), recs(20, 13)});
    out.push_back({kind(5) | kFill | at(4), recs(20, 14)});
    std::vector<Bytes> with_empty = recs(10, 18); // records 3 and 7 empty
    with_empty[3].clear();
    with_empty[7].clear();
    out.push_back({kind(5) | field(1, 2) | at(10), recs(20, 15)});
    out.push_back({kind(5) | kFill | at(1), with_empty});
    out.push_back({kind(6) | field(1, 1) | at(3), recs(20, 16)});
    out.push_back({kind(6) | kFill | offsets(2, 1, 10, 10), recs(20, 17)});
    out.push_back({kind(6) | kFill | at(2), with_empty});
    out.push_back({kind(1) | at(4), sample_records(40, 120, 19, 0x0A)});
    out.push_back({kind(1), sample_records(1, 120, 20, 0x0A)});
    out.push_back({kind(2) | at(0), sample_records(30, 120, 21, 0x25)});
    out.push_back({field(0, 2), recs(10, 22)}); // flag bits that ask for nothing
    return out;
}

} // namespace adc_rebuild
