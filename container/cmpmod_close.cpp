// zark - flush and close of the container with its section trailers
// (cmpflu, cmpcls), the password (cmppwd), options (cmpset) and the
// information call (cmpinfo).
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/zk_boundary.h"
#include "container/cmpmod_internal.h"
#include "container/cmpmod_section.h"

namespace zark::cmp {

namespace {

constexpr double kTwoPart = 2000000000.0;

uint8_t *trailer(CmpControl *c) { return c->SectionArea + kTrailerImageOffset; }

// The trailer's check value: the kind-1 MAC or the AES TrailerTag.
int32_t seal_trailer(CmpControl *c, bool final_trailer)
{
    int32_t rc = 0;
    uint8_t *body = c->SectionArea + kTrailerBodyOffset;
    uint8_t *check = c->SectionArea + kTrailerCheckOffset;
    const auto len = static_cast<int32_t>(kTrailerBodyBytes);
    if (c->SecurityKind == ZK_SECURITY_KIND1) {
        fzarktmf(1, &rc, c->SectionArea + kKind1CheckOffset, check, final_trailer ? 1 : 0);
    } else if (c->SecurityKind == ZK_SECURITY_AES) {
        if (final_trailer) faestf(c, 1, &rc, body, len, check);
        else faestm(c, 1, &rc, body, len, check);
    }
    return rc;
}

// Puts the section trailer into the current record (split over two
// records when it does not fit): its counters count the records up to the
// one holding its end at the lengths they are written with. A record the
// trailer fills is written whole; the one holding its end is written whole
// with FixedLength 1, else cut to its used bytes by the flush or close
// that follows.
int32_t put_trailer(CmpControl *c, bool final_trailer)
{
    const int32_t len = trailer_length(c->SecurityKind);
    int64_t bytes = c->ExitLength;
    int64_t records = 1;
    if (c->Remaining < len) {
        const int32_t rest = len - c->Remaining; // bytes in the next record
        bytes += c->FixedLength != 0 ? c->RecordLength : c->RecordLength - c->PayloadCapacity + rest;
        records = 2;
    } else if (c->FixedLength == 0) {
        bytes -= c->Remaining - len;
    }
    int64_t *k = c->SectionCounters;
    if (final_trailer) {
        k[kC3] = static_cast<int64_t>(c->PhysicalBytes) + bytes;
        k[kC4] = int64_t{c->PhysicalRecords} + records;
        uint8_t *type = c->SectionArea + kTrailerBodyOffset;
        *type = static_cast<uint8_t>((*type & 0xF0) | 0x0F);
    } else {
        k[kC3] += static_cast<int64_t>(c->PhysicalBytes) + bytes;
        k[kC4] += int64_t{c->PhysicalRecords} + records;
    }
    build_sectlr(c);
    seal_trailer(c, final_trailer);
    // Where c3 begins, so that records the write exit inserts in front of
    // the records that hold c3 and c4 are counted in them as the reader
    // counts them (the part of them that does not fit the current record
    // goes into the next).
    constexpr int32_t kCounters = 3 + 29; // c3 in the element
    if (c->Remaining > kCounters) {
        c->TrailerRecord = c->PhysicalRecords + 1;
        c->TrailerOffset = static_cast<int32_t>(c->Cursor - c->RecordStart) + kCounters;
    } else {
        c->TrailerRecord = c->PhysicalRecords + 2;
        c->TrailerOffset = static_cast<int32_t>(c->PayloadStart - c->RecordStart) + kCounters - c->Remaining;
    }
    begin_element(c);
    return put_bytes(c, std::span<const uint8_t>(trailer(c), static_cast<std::size_t>(len)));
}

void statistics(CmpControl *c, int32_t *time_out, int32_t *precords, int32_t *lo, int32_t *hi)
{
    const double bytes = c->PhysicalBytes;
    const auto high = static_cast<int32_t>(bytes / kTwoPart);
    *precords = c->PhysicalRecords;
    *hi = high;
    *lo = static_cast<int32_t>(bytes - high * kTwoPart);
    c->StatisticsTime = static_cast<int64_t>(std::time(nullptr));
    *time_out = static_cast<int32_t>(c->StatisticsTime);
}

// The write exit's close call: records it inserts are written as they
// stand until it answers 0.
int32_t close_write_exit(CmpControl *c)
{
    c->WriteExitFunction = ZK_EXIT_CLOSE;
    c->Cursor = c->RecordStart;
    c->ExitLength = c->RecordLength;
    for (;;) {
        const int32_t answer = call_exit(c, c->WriteExit, &c->WriteExitFunction, c->WriteExitWork);
        if (answer == 0) return 0;
        if (answer != 8) return ZK_CMP_RC_EXIT;
        if (!exit_record_ok(c, c->WriteExitWork)) return ZK_CMP_RC_EXIT;
        const int32_t len = c->ExitLength;
        const int32_t rc = put_raw(c, c->Cursor, len);
        if (rc != 0) return rc;
        ++c->PhysicalRecords;
        c->PhysicalBytes += len;
        c->Cursor = c->RecordBuffer;
        c->ExitLength = 0;
    }
}

} // namespace

} // namespace zark::cmp

using namespace zark::cmp;

static void cmpflu_body(CmpControl **slot, int32_t *rc, int32_t *time_out, int32_t *precords,
                        int32_t *pbytes_lo, int32_t *pbytes_hi)
{
    CmpControl *c = control(slot);
    if (c == nullptr) {
        *rc = ZK_RC_FAIL;
        return;
    }
    int32_t r = 0;
    if (c->OpenMode == ZK_OPEN_WRITE) {
        // The flush ends what was written since the previous one in a
        // written record: the record it writes now, or the one that a
        // trailer or block filled exactly and that was written at once
        // (with full-length records a full record counts as held until
        // the flush).
        const bool ends_record = c->SectionState == 1 || c->Remaining < c->PayloadCapacity || c->FixedLength != 0;
        if (c->SectionState == 1) r = put_trailer(c, false);
        if (r == 0 && c->Remaining < c->PayloadCapacity) r = close_record(c);
        if (r == 0 && ends_record && binary(c)) {
            if (c->ContainerMethod == ZK_METHOD_ADC) c->FirstRecordMark = 2;
            c->SectionCounters[kC4] = -int64_t{c->PhysicalRecords};
            c->SectionCounters[kC3] = -static_cast<int64_t>(c->PhysicalBytes);
        }
    }
    *rc = r;
    statistics(c, time_out, precords, pbytes_lo, pbytes_hi);
}

extern "C" void cmpflu(CmpControl **slot, int32_t *rc, int32_t *time_out, int32_t *precords,
                       int32_t *pbytes_lo, int32_t *pbytes_hi)
{
    zark::answer_in(rc, [&] { cmpflu_body(slot, rc, time_out, precords, pbytes_lo, pbytes_hi); });
}

static void cmpcls_body(CmpControl **slot, int32_t *rc, int32_t *time_out, int32_t *precords,
                        int32_t *pbytes_lo, int32_t *pbytes_hi)
{
    CmpControl *c = control(slot);
    if (c == nullptr) {
        *rc = ZK_RC_FAIL;
        return;
    }
    int32_t r = 0;
    if (c->OpenMode == ZK_OPEN_WRITE) {
        if (c->SectionState == 1) {
            r = put_trailer(c, true);
            c->SectionState = 3;
        }
        if (r == 0 && c->Remaining < c->PayloadCapacity) r = close_record(c);
        if (r == 0 && c->WriteExit != nullptr) r = close_write_exit(c);
    } else if (c->ReadExit != nullptr) {
        c->Remaining = 0;
        c->ReadExitFunction = ZK_EXIT_CLOSE;
        if (call_exit(c, c->ReadExit, &c->ReadExitFunction, c->ReadExitWork) != 0 && r == 0) {
            r = ZK_CMP_RC_EXIT;
        }
    }
    *rc = mark_file_code(r, 12);
    statistics(c, time_out, precords, pbytes_lo, pbytes_hi);
    release(c);
    *slot = nullptr;
}

extern "C" void cmpcls(CmpControl **slot, int32_t *rc, int32_t *time_out, int32_t *precords,
                       int32_t *pbytes_lo, int32_t *pbytes_hi)
{
    // The control block goes (its keys wiped) whatever the close's exit
    // does, one that throws included.
    zark::c_boundary([&] { cmpcls_body(slot, rc, time_out, precords, pbytes_lo, pbytes_hi); },
                     [&](zark::Thrown) {
                         if (CmpControl *c = control(slot); c != nullptr) {
                             release(c);
                             *slot = nullptr;
                         }
                         if (rc != nullptr) *rc = ZK_RC_FAIL;
                     });
}

static void cmp_discard_body(CmpControl **slot)
{
    CmpControl *c = control(slot);
    if (c == nullptr) return;
    release(c);
    *slot = nullptr;
}

extern "C" void cmp_discard(CmpControl **slot)
{
    zark::c_boundary([&] { cmp_discard_body(slot); }, [](zark::Thrown) {});
}

static void cmppwd_body(CmpControl **slot, int32_t *rc, const int32_t *length, const uint8_t *password)
{
    CmpControl *c = control(slot);
    if (c == nullptr) {
        *rc = ZK_RC_FAIL;
        return;
    }
    int32_t len = *length;
    const bool write = c->OpenMode == ZK_OPEN_WRITE;
    // An empty password would encipher with a key anyone can rebuild.
    if (len < 0 || len > ZK_PASSWORD_MAX || (write && len == 0)) {
        *rc = ZK_CMP_RC_PASSWORD;
        return;
    }
    const bool switch_on = write && c->ContainerMethod == ZK_METHOD_ADC && c->SecurityKind == 0;
    // The member header's date first: without memory for it the call
    // answers -1 with nothing changed.
    const Stamp stamp = switch_on ? stamp_now() : Stamp{};
    // The kind-1 table (a fresh one; the old one is wiped).
    const bool table = !write || c->SecurityKind != ZK_SECURITY_AES;
    uint8_t *fresh = nullptr;
    if (table) {
        fresh = static_cast<uint8_t *>(std::calloc(1, ZK_PASSWORD_TABLE_BYTES));
        if (fresh == nullptr) {
            *rc = ZK_RC_FAIL;
            return;
        }
    }
    if (switch_on) {
        c->SecurityKind = ZK_SECURITY_KIND1;
        c->SectionState = 1;
        init_section(c, stamp);
    }
    *rc = 0;
    // A reader derives both: the member header may announce either kind.
    if (!write || c->SecurityKind == ZK_SECURITY_AES) {
        faesi(c, password, len);
        if (!write) faesm(c, c->MemberNumber);
    }
    if (fresh != nullptr) {
        zrkpwdi(nullptr, password, &len, fresh);
        if (c->PasswordTable != nullptr) {
            zk_wipe(c->PasswordTable, ZK_PASSWORD_TABLE_BYTES);
            std::free(c->PasswordTable);
        }
        c->PasswordTable = fresh;
    }
    c->Encrypted = 1;
    c->PasswordGiven = len;
    c->PasswordSet = 1;
}

extern "C" void cmppwd(CmpControl **slot, int32_t *rc, const int32_t *length, const uint8_t *password)
{
    zark::answer_in(rc, [&] { cmppwd_body(slot, rc, length, password); });
}

static void cmpset_body(CmpControl **slot, int32_t *rc, const int32_t *option, const int32_t *value)
{
    CmpControl *c = control(slot);
    if (c == nullptr) {
        *rc = ZK_RC_FAIL;
    } else if (*option != 1) {
        *rc = ZK_CMP_RC_OPTION;
    } else if (*value != 1) {
        *rc = ZK_CMP_RC_OPTION_VALUE;
    } else {
        c->TrailerCheck = 1;
        *rc = 0;
    }
}

extern "C" void cmpset(CmpControl **slot, int32_t *rc, const int32_t *option, const int32_t *value)
{
    zark::answer_in(rc, [&] { cmpset_body(slot, rc, option, value); });
}

static void cmpinfo_body(CmpControl **slot, int32_t *rc, const int32_t *code, int32_t *value)
{
    CmpControl *c = control(slot);
    if (c == nullptr || (*code != ZK_CMP_RC_MEMBER && *code != ZK_CMP_RC_COUNTER)) {
        *rc = ZK_RC_FAIL;
        return;
    }
    *value = c->MemberNumber;
    *rc = 0;
}

extern "C" void cmpinfo(CmpControl **slot, int32_t *rc, const int32_t *code, int32_t *value)
{
    zark::answer_in(rc, [&] { cmpinfo_body(slot, rc, code, value); });
}
