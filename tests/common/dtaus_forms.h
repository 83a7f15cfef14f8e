// Test helpers: DTAUS records in the four forms the codes take (disk or
// tape layout, ASCII or EBCDIC), made from the disk records of
// dtaus_records.h by the layer's own conversion (checked against golden
// bytes in test_dtaus_core.cpp), and the records a code that converts
// refuses on reading and on writing: those its inverse code would not give
// back as they are.
#ifndef ZARK_TESTS_COMMON_DTAUS_FORMS_H
#define ZARK_TESTS_COMMON_DTAUS_FORMS_H

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dtaus_records.h"
#include "fileio/fiomod_dtaus_core.h"
#include "fiomod.h"

namespace dtaus_forms {

using dtaus_test::Bytes;
namespace core = zark::fio::dtaus;

constexpr int kD = 96, kDae = 104, kDea0 = 112, kDea1 = 120, kDT = 128, kDTae = 88, kDTea0 = 136, kDTea1 = 144,
              kT = 152, kTae = 160, kTea0 = 168, kTea1 = 184, kTD = 192, kTDae = 200, kTDea0 = 80, kTDea1 = 176;

// The 14 codes that convert (all but dtaus_d and dtaus_t), with their
// keywords.
constexpr std::pair<int, const char *> kConverting[] = {
    {kDae, "dtaus_d_ae"},   {kDea0, "dtaus_d_ea0"},   {kDea1, "dtaus_d_ea1"},   {kDT, "dtaus_dt"},
    {kDTae, "dtaus_dt_ae"}, {kDTea0, "dtaus_dt_ea0"}, {kDTea1, "dtaus_dt_ea1"}, {kTae, "dtaus_t_ae"},
    {kTea0, "dtaus_t_ea0"}, {kTea1, "dtaus_t_ea1"},   {kTD, "dtaus_td"},        {kTDae, "dtaus_td_ae"},
    {kTDea0, "dtaus_td_ea0"}, {kTDea1, "dtaus_td_ea1"},
};

inline core::Kind kind_of(uint8_t type)
{
    return (type & 0x0F) == 1 ? core::Kind::a : (type & 0x0F) == 3 ? core::Kind::c : core::Kind::e;
}

// The tape record of an ASCII disk record.
inline Bytes to_tape(const Bytes &disk)
{
    Bytes tape(core::kMaxTape);
    const core::Kind k = kind_of(disk[4]);
    const int n = k == core::Kind::c ? core::disk_count(disk.data()) : 0;
    const core::Convert cv{core::table_bytes(core::Table::identity), disk[4], 0x30, 0x20};
    tape.resize(static_cast<std::size_t>(core::disk_to_tape(k, disk.data(), n, tape.data(), cv)));
    return tape;
}

inline std::vector<Bytes> to_tape(const std::vector<Bytes> &disk)
{
    std::vector<Bytes> v;
    for (const auto &r : disk) v.push_back(to_tape(r));
    return v;
}

inline std::vector<Bytes> ebcdic(const std::vector<Bytes> &recs)
{
    std::vector<Bytes> v;
    for (const auto &r : recs) v.push_back(dtaus_test::to_ebcdic(r));
    return v;
}

// Tape records in EBCDIC: character fields translated, packed bytes kept.
inline std::vector<Bytes> ebcdic_tapes(const std::vector<Bytes> &tape)
{
    std::vector<Bytes> v;
    for (const auto &r : tape) {
        Bytes out(r.size());
        core::tape_translate(kind_of(r[0]), r.data(), static_cast<int>(r.size()), out.data(), codetabae);
        v.push_back(out);
    }
    return v;
}

// The form a code's records have where it takes them (its source side).
enum class Source { ascii_disk, ebcdic_disk, ascii_tape, ebcdic_tape };

inline Source source_of(int format)
{
    switch (format) {
    case kD: case kDae: case kDT: case kDTae: return Source::ascii_disk;
    case kDea0: case kDea1: case kDTea0: case kDTea1: return Source::ebcdic_disk;
    case kT: case kTae: case kTD: case kTDae: return Source::ascii_tape;
    default: return Source::ebcdic_tape;
    }
}

inline bool disk_form(Source s) { return s == Source::ascii_disk || s == Source::ebcdic_disk; }
inline bool ebcdic_form(Source s) { return s == Source::ebcdic_disk || s == Source::ebcdic_tape; }

inline std::vector<Bytes> in_form(Source s, const std::vector<Bytes> &disk)
{
    switch (s) {
    case Source::ascii_disk: return disk;
    case Source::ebcdic_disk: return ebcdic(disk);
    case Source::ascii_tape: return to_tape(disk);
    case Source::ebcdic_tape: break;
    }
    return ebcdic_tapes(to_tape(disk));
}

// A record a code that converts refuses, made by changing a logical file
// of an A record, a C record with one extension part and an E record in
// the code's source form (ebcdic: the form is EBCDIC).
struct Refusal {
    const char *name;
    bool disk;  // a change of the disk layout, or of the tape layout
    void (*change)(std::vector<Bytes> &recs, bool ebcdic);
    std::size_t record;  // the record refused (0-based)
    int fault;           // FIO_FAULT_*
};

inline const std::vector<Refusal> &refusals()
{
    static const std::vector<Refusal> r = {
        {"a letter in a digit field", true, [](std::vector<Bytes> &v, bool e) { v[1][8] = e ? 0xE7 : 'X'; }, 1,
         FIO_FAULT_DTAUS_NOT_CARRIED},
        {"blanks in the reserved field", true,
         [](std::vector<Bytes> &v, bool e) { std::fill(v[0].begin() + 56, v[0].begin() + 60, e ? 0x40 : 0x20); },
         0, FIO_FAULT_DTAUS_NOT_CARRIED},
        {"C 120-127 not blank", true, [](std::vector<Bytes> &v, bool e) { v[1][123] = e ? 0xE7 : 'X'; }, 1,
         FIO_FAULT_DTAUS_NOT_CARRIED},
        {"section fill not blank", true, [](std::vector<Bytes> &v, bool e) { v[1][250] = e ? 0x5C : '*'; }, 1,
         FIO_FAULT_DTAUS_NOT_CARRIED},
        {"a digit of the other zone", true, [](std::vector<Bytes> &v, bool e) { v[1][22] = e ? 0x37 : 0xF7; }, 1,
         FIO_FAULT_DTAUS_NOT_CARRIED},
        {"count 02 for length 0216", true, [](std::vector<Bytes> &v, bool e) { v[1][186] = e ? 0xF2 : '2'; }, 1,
         FIO_FAULT_DTAUS_NOT_CARRIED},
        {"sign nibble C", false,
         [](std::vector<Bytes> &v, bool) { v[1][5] = static_cast<uint8_t>((v[1][5] & 0xF0) | 0x0C); }, 1,
         FIO_FAULT_DTAUS_NOT_CARRIED},
        {"first nibble not 0", false, [](std::vector<Bytes> &v, bool) { v[1][1] |= 0x90; }, 1,
         FIO_FAULT_DTAUS_NOT_CARRIED},
        {"fixed zero byte", false, [](std::vector<Bytes> &v, bool) { v[1][25] = 0x01; }, 1, FIO_FAULT_DTAUS_NOT_CARRIED},
        {"A byte 44", false, [](std::vector<Bytes> &v, bool) { v[0][44] = 0x01; }, 0, FIO_FAULT_DTAUS_NOT_CARRIED},
        {"A blanks", false, [](std::vector<Bytes> &v, bool e) { v[0][120] = e ? 0x4B : '.'; }, 0,
         FIO_FAULT_DTAUS_NOT_CARRIED},
        {"E blanks", false, [](std::vector<Bytes> &v, bool e) { v[2][100] = e ? 0x81 : 'x'; }, 2,
         FIO_FAULT_DTAUS_NOT_CARRIED},
        // X counts 8 and its EBCDIC E7 7; EBCDIC Q (D8) counts 8 and its
        // ASCII 51 1.
        {"length digits translated to another length", true,
         [](std::vector<Bytes> &v, bool e) { v[0][3] = e ? 0xD8 : 'X'; }, 0, FIO_FAULT_DTAUS_NOT_CARRIED},
        {"C before A", true, [](std::vector<Bytes> &v, bool) { std::swap(v[0], v[1]); }, 0, FIO_FAULT_DTAUS_LAYOUT},
        {"C before A", false, [](std::vector<Bytes> &v, bool) { std::swap(v[0], v[1]); }, 0, FIO_FAULT_DTAUS_LAYOUT},
    };
    return r;
}

// Whether code refuses a record of the kind r (besides the order, which
// every code checks): a disk record translated whole (DX) only for its
// length digits; a tape record translated (TX) for nothing its reader
// takes; a conversion (DT, TD) for every change of its source layout.
inline bool refuses(int format, const Refusal &r)
{
    if (r.disk != disk_form(source_of(format))) return false;
    if (r.fault == FIO_FAULT_DTAUS_LAYOUT) return true;
    const core::Group g = core::code_info(format).group;
    if (g == core::Group::dx) return std::string(r.name).starts_with("length digits");
    return g == core::Group::dt || g == core::Group::td;
}

// The file of the logical file A, C (one extension part), E in the code's
// source form, with the change of r.
inline std::vector<Bytes> refused_file(int format, const Refusal &r, std::mt19937 &rng)
{
    const std::vector<Bytes> disk = {dtaus_test::disk_a(rng), dtaus_test::disk_c(rng, 1), dtaus_test::disk_e(rng)};
    const Source s = source_of(format);
    std::vector<Bytes> recs = in_form(s, disk);
    r.change(recs, ebcdic_form(s));
    return recs;
}

}  // namespace dtaus_forms

#endif
