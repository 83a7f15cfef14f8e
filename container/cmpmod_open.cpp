// zark - container open (cmpopn): the write side prepares the first
// physical record, the read side reads it, recognises the encoding and the
// method, and reads the first element. Also the release of a container.
#include <sys/random.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/zk_boundary.h"
#include "container/cmpmod_envelope.h"
#include "container/cmpmod_internal.h"
#include "container/cmpmod_section.h"
#include "fiomod.h"

namespace zark::cmp {

namespace {

constexpr std::size_t kHostRecordBytes = 390; // the system name record

// A random block counter start (31 bits, as the classic generator gave),
// from the system's random source; the process-wide C generator is left
// alone.
int64_t random_counter_start()
{
    uint64_t v = 0;
    ssize_t n = 0;
    do {
        n = getrandom(&v, sizeof v, 0);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(sizeof v)) {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        v = (static_cast<uint64_t>(ts.tv_sec) * 1000000007u) ^ static_cast<uint64_t>(ts.tv_nsec);
    }
    return static_cast<int64_t>(v & 0x7FFFFFFF);
}

// A zero-filled copy of the exit's 1024-byte work area with the name.
uint8_t *exit_work_area(const char *filename)
{
    auto *w = static_cast<uint8_t *>(std::calloc(1, ZK_EXIT_WORK_BYTES));
    if (w != nullptr && filename != nullptr) {
        std::memcpy(w, filename, strnlen(filename, ZK_EXIT_WORK_BYTES - 1));
    }
    return w;
}

bool exit_named(const char *name) { return name != nullptr && name[0] != '\0' && name[0] != ' '; }

// The block header template of the writer (made by the open).
void set_block_template(CmpControl *c, int32_t index)
{
    // The template is built once here and is read by the later block writes. Binary methods use
    // the first two bytes: byte 0 collects flag bits for character set 1 and VR8. Byte 1 holds
    // either the ADC flag bits (with one more bit for AES) or the buffer-table index. The
    // printable branch fills fifteen bytes but sets BlockHeaderLength to 12.
    uint8_t *t = c->BlockHeaderArea;
    if (binary(c)) {
        t[0] = static_cast<uint8_t>(0x88 | (c->CharacterSet == 1 ? 0x02 : 0) |
                                    (c->ContainerMethod == ZK_METHOD_VR8 ? 0x10 : 0));
        t[1] = c->ContainerMethod == ZK_METHOD_ADC
                   ? static_cast<uint8_t>(0x20 | (c->SecurityKind == ZK_SECURITY_AES ? 0x40 : 0))
                   : static_cast<uint8_t>(index);
        return;
    }
    // Printable: three length letters, then flag, index and count as two
    // letters each, and six blanks.
    const auto base = static_cast<uint8_t>(c->LetterBase);
    // Length letters carry the value 12, the BlockHeaderLength set below.
    put_letters(t, 3, 12, base);
    t[3] = letter_of(8, base);
    t[4] = letter_of(c->CharacterSet == 1 ? 2 : 0, base);
    put_letters(t + 5, 2, static_cast<uint32_t>(index), base);
    put_letters(t + 7, 2, 0, base);
    std::memset(t + 9, c->Blank, 6);
    c->BlockHeaderLength = 12;
}

// Leaves the container ready for the first element. The record buffer is allocated and the method,
// character set and block template are fixed. The write exit's open records are written, and the
// first record's frame is laid out with Cursor and Remaining at its payload.
int32_t open_write(CmpControl *c, int32_t *level, int32_t *charset, int32_t *maxbuffer,
                   const int32_t *mode, const int32_t *headers, const char *write_exit,
                   const char *filename)
{
    // The store flag is stripped before the method is read, so it plays no part in the record-size
    // checks or the template.
    const CompressionMode m = zk_mode_normalise(*mode) & ~ZK_MODE_STORE_FLAG;
    const bool printable = zk_mode_method(m) == ZK_METHOD_CX7;
    // Every method is held to the general record range, and CX7 is also held to the printable
    // range. Failing either returns before anything is allocated.
    if (c->RecordSize < ZK_CMP_MIN_RECORD || c->RecordSize > ZK_CMP_MAX_RECORD ||
        (printable && (c->RecordSize < ZK_CMP_MIN_PRINTABLE_RECORD ||
                       c->RecordSize > ZK_CMP_MAX_PRINTABLE_RECORD))) {
        return ZK_CMP_RC_RECORD_SIZE;
    }
    // Three bytes of slack over the record size. Only records over 2048 bytes get a heap buffer;
    // smaller ones keep SmallRecordArea, set by the caller.
    c->BufferSize = c->RecordSize + 3;
    if (c->RecordSize > 2048) {
        c->RecordBuffer = static_cast<uint8_t *>(std::calloc(1, static_cast<std::size_t>(c->BufferSize)));
        if (c->RecordBuffer == nullptr) {
            // Pointing back at the inline area keeps RecordBuffer non-null, and release's
            // comparison then skips the free.
            c->RecordBuffer = c->SmallRecordArea;
            return ZK_RC_FAIL;
        }
    }
    *level = ZK_FORMAT_LEVEL;
    c->FormatLevel = ZK_FORMAT_LEVEL;
    c->ContainerMethod = zk_mode_method(m);
    c->SecurityKind = c->ContainerMethod == ZK_METHOD_ADC ? zk_mode_security(m) : 0;

    // Any value other than 0 or 1 becomes 1 and is written back to the caller.
    if (*charset != 0 && *charset != 1) *charset = 1;
    c->CharacterSet = *charset;
    c->Blank = *charset == 1 ? 0x20 : 0x40;
    set_letters(c, c->CharacterSet);
    c->FirstElementWord = 0x8000;

    // Asking for section headers (2) starts the section. It also makes the open return ZK_RC_EOF,
    // which the caller treats as success.
    if (*headers == 2) {
        c->SectionState = 1;
        init_section(c, stamp_now());
    }
    if (c->ContainerMethod == ZK_METHOD_ADC) {
        c->FirstRecordMark = 2;
        // ADC blocks carry a running counter whose start differs per container; ChainValue begins
        // at zero.
        c->BlockCounter = random_counter_start();
        c->HostHash = host_hash();
        c->ChainValue = 0;
    }

    // 0 asks for 32768. Values up to 256 count in units of 1024, so 64 asks for 65536. Larger
    // values are bytes. The caller receives the table entry that was actually chosen.
    auto request = static_cast<uint32_t>(*maxbuffer);
    if (request == 0) request = 32768;
    else if (request <= 256) request *= 1024;
    const int32_t index = zk_buftab_index(request);
    *maxbuffer = BUFTAB[index];
    // ADC passes index 0 here because its byte 1 holds flag bits instead of the index.
    set_block_template(c, c->ContainerMethod == ZK_METHOD_ADC ? 0 : index);

    c->Cursor = c->RecordBuffer;
    if (exit_named(write_exit)) {
        c->WriteExit = exk20;
        c->WriteExitWork = exit_work_area(filename);
        if (c->WriteExitWork == nullptr) return ZK_RC_FAIL;
        c->WriteExitFunction = ZK_EXIT_OPEN;
        // The exit's open call is repeated for as long as it answers 8. Each time it leaves a
        // record of ExitLength bytes at Cursor, and that record goes out unframed. Answer 0 ends
        // the loop; any other answer, or a record exit_record_ok rejects, fails the open.
        for (;;) {
            c->ExitLength = c->RecordSize;
            c->Cursor = c->RecordBuffer;
            const int32_t answer = call_exit(c, c->WriteExit, &c->WriteExitFunction, c->WriteExitWork);
            if (answer == 0) break;
            if (answer != 8) return ZK_CMP_RC_EXIT;
            if (!exit_record_ok(c, c->WriteExitWork)) return ZK_CMP_RC_EXIT;
            const int32_t rc = put_raw(c, c->Cursor, c->ExitLength);
            if (rc != 0) return rc;
            ++c->PhysicalRecords; // counted as the reader counts it
            c->PhysicalBytes += c->ExitLength;
        }
        c->WriteExitFunction = ZK_EXIT_RECORD;
    }

    c->RecordLength = c->RecordSize;
    c->RecordStart = c->RecordBuffer;
    if (binary(c)) {
        c->PayloadStart = c->RecordStart + 4;
        // Binary frame: four header bytes at the front and two bytes at the end, so a 1000-byte
        // record carries 994 payload bytes.
        c->PayloadCapacity = c->RecordLength - 6;
        c->ExitLength = c->RecordLength;
    } else {
        c->PayloadStart = c->RecordStart + 3;
        c->PayloadCapacity = c->RecordLength - 4;
        // Printable frame: three length letters at the front, and the last byte copies the third
        // letter. For a 1000-byte record the letters say 996. open_read later checks that r[996 +
        // 3] equals r[2].
        put_letters(c->RecordStart, 3, static_cast<uint32_t>(c->PayloadCapacity),
                    static_cast<uint8_t>(c->LetterBase));
        c->RecordStart[c->RecordLength - 1] = c->RecordStart[2];
        c->ExitLength = c->RecordLength;
        c->FirstElementWord = c->RecordLength;
    }
    c->Cursor = c->PayloadStart;
    c->Remaining = c->PayloadCapacity;
    return c->SectionState != 0 ? ZK_RC_EOF : 0;
}

// The first physical record, after the read exit's open call.
int32_t read_first_record(CmpControl *c, int32_t *len)
{
    // ZK_EXIT_RECORD from the read exit passes the record over and reads the next one. Answer 12
    // ends with ZK_CMP_RC_EXIT_END; any other non-zero answer is an exit failure.
    for (;;) {
        int32_t rc = 0;
        *len = 0;
        fioget(&c->FileHandle, &rc, len, c->RecordBuffer, &c->BufferSize);
        // A system error keeps its class; any other read error means the file is not a zark file.
        if (rc != 0) return is_system(rc) ? with_class(rc) : ZK_CMP_RC_NOT_ZARKFILE;
        *len = std::clamp(*len, 0, c->BufferSize);
        c->RecordStart = c->RecordBuffer;
        if (c->ReadExit == nullptr) return 0;
        c->ExitLength = *len;
        c->Cursor = c->RecordStart;
        const int32_t answer = call_exit(c, c->ReadExit, &c->ReadExitFunction, c->ReadExitWork);
        if (answer == 0) return 0;
        if (answer == ZK_EXIT_RECORD) continue;
        return answer == 12 ? ZK_CMP_RC_EXIT_END : ZK_CMP_RC_EXIT;
    }
}

int32_t open_read(CmpControl *c, int32_t *level, int32_t *charset, int32_t *maxbuffer,
                  int32_t *mode, int32_t *headers, const char *read_exit, const char *filename)
{
    // The read buffer holds the record size bounded to 32767..65537, plus three. For example, 1000
    // gives 32770 and 80000 gives 65540.
    c->BufferSize = std::max(std::min(c->RecordSize, 65537), 32767) + 3;
    c->RecordBuffer = static_cast<uint8_t *>(std::calloc(1, static_cast<std::size_t>(c->BufferSize)));
    if (c->RecordBuffer == nullptr) {
        c->RecordBuffer = c->SmallRecordArea;
        return ZK_RC_FAIL;
    }
    if (exit_named(read_exit)) {
        c->ReadExit = exd20;
        c->ReadExitWork = exit_work_area(filename);
        if (c->ReadExitWork == nullptr) return ZK_RC_FAIL;
        c->ReadExitFunction = ZK_EXIT_OPEN;
        c->Cursor = c->RecordBuffer;
        c->ExitLength = c->RecordSize;
        if (call_exit(c, c->ReadExit, &c->ReadExitFunction, c->ReadExitWork) != 0) return ZK_CMP_RC_EXIT;
        c->ReadExitFunction = ZK_EXIT_RECORD;
    }

    int32_t len = 0;
    int32_t rc = read_first_record(c, &len);
    if (rc != 0) return rc;
    uint8_t *r = c->RecordStart;
    c->PhysicalRecords = 1;
    c->PhysicalBytes = len;
    // Six bytes is the least any recognised first record needs.
    if (len < 6) return ZK_CMP_RC_NOT_ZARKFILE;

    // The first two bytes give the framed length less two. The top bit of the next word is masked
    // off here and tested at r[2] as the checksum flag.
    const int32_t framed = static_cast<int32_t>(be16(r)) + 2;
    const uint32_t w = be16(r + 2) & 0x7FFF;
    // 9 marks "no binary method matched" and sends the record to the printable test.
    c->ContainerMethod = 9;
    if (w == 4 && r[4] == 0) {
        c->ContainerMethod = ZK_METHOD_CX8;
        c->RecordMark = 0;
    } else if (w == 4 && r[4] == 2) {
        c->ContainerMethod = ZK_METHOD_ADC;
        c->RecordMark = 2;
        // The ADC mark byte is cleared after being recorded, so the element read sees the same
        // byte 4 as in CX8.
        r[4] = 0;
    }

    ElementInfo info;
    if (c->ContainerMethod != 9) {
        c->LastBlockFlags = 0;
        // Bytes past the framed length are ignored, and the length check is repeated on the
        // shortened record.
        len = std::min(len, framed);
        c->PhysicalBytes = len;
        if (len < 6) return ZK_CMP_RC_NOT_ZARKFILE;
        if ((r[2] & 0x80) != 0) {
            uint16_t sum = 0;
            checksum(r, &len, &sum);
            // With the flag set, the last two bytes must equal the checksum and are then dropped
            // from the payload.
            if (sum != be16(r + len - 2)) return ZK_CMP_RC_CHECKSUM;
            len -= 2;
        }
        std::memset(c->BlockHeaderArea, 0, sizeof c->BlockHeaderArea);
        c->BlockHeaderLength = 0;
        c->Cursor = r + 4;
        c->Remaining = len - 4;
        rc = read_element(c, &info);
        // The password state passes through, and cmpopn keeps the container for it.
        if (rc != 0 && rc != ZK_CMP_RC_PASSWORD_STATE) return rc;
    } else if (r[3] == 0x62 || r[3] == 0x66 || r[3] == 0x82 || r[3] == 0x86) {
        const int32_t set = (r[3] == 0x62 || r[3] == 0x66) ? 1 : 0;
        const int32_t l = letters_value(r, 3, base_of(set));
        // The length letters must fit inside the record, and the byte after the payload must
        // repeat the third letter.
        if (l < 0 || l + 3 >= len || r[l + 3] != r[2]) return ZK_CMP_RC_NOT_ZARKFILE;
        c->ExitLength = l;
        c->ContainerMethod = ZK_METHOD_CX7;
        c->CharacterSet = set;
        c->FormatLevel = ZK_FORMAT_LEVEL;
        set_letters(c, set);
        c->Cursor = r + 3;
        c->Remaining = l;
        c->PhysicalBytes = l + 4;
        std::memset(c->LastBlockLetters, letter_of(0, base_of(set)), sizeof c->LastBlockLetters);
        rc = read_element(c, &info);
        if (rc != 0) return rc;
    } else {
        // A record that is not a zark record but has this shape, up to 1200 bytes, is reported as
        // foreign instead of unknown.
        const bool foreign = r[0] == 0x30 && (r[3] == 0 || r[3] == 1) && len <= 1200;
        return foreign ? ZK_CMP_RC_FOREIGN : ZK_CMP_RC_NOT_ZARKFILE;
    }
    *headers = info.kind;
    *mode = info.mode;
    *charset = info.charset;
    *level = info.level;
    *maxbuffer = info.bufsize;
    // An open that reaches a section returns ZK_RC_EOF, as on the write side.
    if (rc == 0 && c->SectionState != 0) rc = ZK_RC_EOF;
    return rc;
}

} // namespace

void drop_header_area(CmpControl *c)
{
    // Only a heap copy is freed; afterwards HeaderData points at the inline area again, so a
    // repeated call is harmless.
    if (c->HeaderData != nullptr && c->HeaderData != c->HeaderArea) std::free(c->HeaderData);
    c->HeaderData = c->HeaderArea;
}

// Frees every owned allocation and wipes the password, pass and control areas before freeing them.
// c must not be used afterwards.
void release(CmpControl *c)
{
    if (c->RecordBuffer != c->SmallRecordArea) std::free(c->RecordBuffer);
    drop_header_area(c);
    std::free(c->HeldRecord);
    if (c->PassArea != nullptr) { // blocks passed over, deciphered
        zk_wipe(c->PassArea, kPrefixBytes + kAreaBytes);
        std::free(c->PassArea);
    }
    std::free(c->WriteExitWork);
    std::free(c->ReadExitWork);
    if (c->PasswordTable != nullptr) {
        zk_wipe(c->PasswordTable, ZK_PASSWORD_TABLE_BYTES);
        std::free(c->PasswordTable);
    }
    // Key material, check bytes and every buffered record go with it.
    zk_wipe(c, sizeof *c);
    std::free(c);
}

uint32_t host_hash()
{
    // Zero-filled, so a failed uname or a shorter utsname still hashes a defined 390 bytes.
    uint8_t record[kHostRecordBytes] = {};
    struct utsname names;
    std::memset(&names, 0, sizeof names);
    if (uname(&names) == 0) {
        std::memcpy(record, &names, std::min(sizeof names, sizeof record));
    }
    const auto n = static_cast<int32_t>(sizeof record);
    const uint32_t seed = 0xFFFFFFFFu;
    uint32_t crc = 0;
    zrkcrc3(record, &n, &crc, &seed);
    return crc;
}

} // namespace zark::cmp

using namespace zark::cmp;

static void cmpopn_body(CmpControl **slot, int32_t *rc, const int32_t *openmode, int32_t *level,
                        int32_t *charset, int32_t *maxbuffer, int32_t *mode, int32_t *headers,
                        const int32_t *fixlen, int32_t *recsize, FioControl **fileslot,
                        const int32_t *showlevel, const void * /*reserved*/, const char *write_exit,
                        const char *read_exit, const char *filename)
{
    // calloc leaves every field zero and every pointer null, which release relies on when an open
    // fails partway.
    auto *c = static_cast<CmpControl *>(std::calloc(1, sizeof(CmpControl)));
    if (c == nullptr) {
        *slot = nullptr;
        *rc = ZK_RC_FAIL;
        return;
    }
    *slot = c;
    c->Self = c;
    c->HeaderData = c->HeaderArea;
    c->ShowLevel = *showlevel;
    c->FileHandle = fileslot != nullptr ? *fileslot : nullptr;
    c->OpenMode = *openmode;
    // RecordBuffer starts at the inline area so that release frees only a buffer the open
    // allocated.
    c->RecordBuffer = c->SmallRecordArea;
    // 0 asks for the largest record size, and that value is written back to the caller.
    if (*recsize == 0) *recsize = ZK_CMP_MAX_RECORD;
    c->RecordSize = *recsize;
    c->FixedLength = *fixlen != 0 ? 1 : 0;
    c->Blank = *charset == 1 ? 0x20 : 0x40;

    // An open mode that is neither read nor write keeps this code and releases the container.
    int32_t r = ZK_CMP_RC_OPEN_MODE;
    if (*openmode == ZK_OPEN_READ) {
        r = open_read(c, level, charset, maxbuffer, mode, headers, read_exit, filename);
    } else if (*openmode == ZK_OPEN_WRITE) {
        r = open_write(c, level, charset, maxbuffer, mode, headers, write_exit, filename);
    }
    // Only success, ZK_RC_EOF and the password state leave an open container in *slot.
    if (r != 0 && r != ZK_RC_EOF && r != ZK_CMP_RC_PASSWORD_STATE) {
        release(c);
        *slot = nullptr;
    }
    *rc = r;
}

extern "C" void cmpopn(CmpControl **slot, int32_t *rc, const int32_t *openmode, int32_t *level,
                       int32_t *charset, int32_t *maxbuffer, int32_t *mode, int32_t *headers,
                       const int32_t *fixlen, int32_t *recsize, FioControl **fileslot,
                       const int32_t *showlevel, const void * reserved, const char *write_exit,
                       const char *read_exit, const char *filename)
{
    // c_boundary keeps exceptions from crossing the C interface; the handler releases whatever the
    // open had built.
    zark::c_boundary(
        [&] {
            cmpopn_body(slot, rc, openmode, level, charset, maxbuffer, mode, headers, fixlen, recsize, fileslot,
                        showlevel, reserved, write_exit, read_exit, filename);
        },
        [&](zark::Thrown) {
            // As any open that fails (an exit that threw on the first
            // record read): the container is released.
            if (slot != nullptr && *slot != nullptr) {
                release(*slot);
                *slot = nullptr;
            }
            if (rc != nullptr) *rc = ZK_RC_FAIL;
        });
}
