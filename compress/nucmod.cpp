// Method interface of cx8, cx7 and vr8: the NucControl handle and the four
// calls the record interface makes (open, compress a block, restore a
// block, close).
//
// nucopn checks its arguments in the order open mode, method, character
// set, allocates the handle zero-filled and builds everything the chosen
// direction needs: the coder slots and the code tables. The handle does
// not change afterwards; every block is coded from the caller's buffers.
#include <cstdlib>

#include "compress/nucmod_internal.h"
#include "compress/nucmod_tables.h"

namespace {

constexpr uint8_t kBlank[2] = {0x40, 0x20};     // EBCDIC, ASCII
constexpr uint8_t kDigitZero[2] = {0xF0, 0x30}; // EBCDIC, ASCII

// Run-code bases of the cx8 segment encoder: 0x80 for the zero byte, 0xA0
// for the blank, 0xC0 for the digit zero, 0xE0 for every other byte.
void build_cx8_run_codes(int32_t charset, uint8_t *area)
{
    for (int b = 0; b < 256; ++b) area[b] = 0xE0;
    area[0x00] = 0x80;
    area[kBlank[charset]] = 0xA0;
    area[kDigitZero[charset]] = 0xC0;
}

// The handle in *slot, or null when the slot is empty or the block does
// not point to itself.
NucControl *handle(void **slot)
{
    if (slot == nullptr || *slot == nullptr) return nullptr;
    auto *nuc = static_cast<NucControl *>(*slot);
    return nuc->self == nuc ? nuc : nullptr;
}

void build_decoder(NucControl *nuc, int32_t method, int32_t charset)
{
    using namespace zark::nuc;
    switch (method) {
    case ZK_METHOD_CX8:
        nuc->block_decoder = nudcx8;
        nuc->segment_decoder = rldcx8;
        break;
    case ZK_METHOD_CX7:
        nuc->block_decoder = nudcx7;
        nuc->segment_decoder = charset == ZK_CHARSET_ASCII ? rldcx7a : rldcx7e;
        build_cx7_decoder_tables(charset, nuc->decoder_tables);
        break;
    default:
        nuc->block_decoder = nudcx8;
        nuc->segment_decoder = rldvr8;
        build_vr8_decoder_tables(charset, nuc->decoder_tables);
        break;
    }
    if (method != ZK_METHOD_VR8) {
        nuc->blank_code = kBlank[charset];
        nuc->digit_zero_code = kDigitZero[charset];
    }
}

void build_encoder(NucControl *nuc, int32_t method, int32_t charset)
{
    using namespace zark::nuc;
    switch (method) {
    case ZK_METHOD_CX8:
        nuc->block_encoder = nuccx8;
        nuc->segment_encoder = rlccx8;
        build_cx8_run_codes(charset, nuc->encoder_tables);
        break;
    case ZK_METHOD_CX7:
        nuc->block_encoder = nuccx7;
        nuc->segment_encoder = rlccx7;
        build_cx7_encoder_tables(charset, nuc->encoder_tables);
        break;
    default:
        nuc->block_encoder = nuccx8;
        nuc->segment_encoder = rlcvr8;
        build_vr8_encoder_tables(charset, nuc->encoder_tables);
        break;
    }
}

} // namespace

extern "C" {

void nucopn(void **slot, int32_t *rc, const int32_t *openmode, const int32_t *method,
            const int32_t *charset, const int32_t *showlevel)
{
    if (rc == nullptr) return;
    if (slot == nullptr || openmode == nullptr || method == nullptr || charset == nullptr ||
        showlevel == nullptr) {
        *rc = -1;
        return;
    }
    const int32_t mode = *openmode, meth = *method, cs = *charset;
    if (mode < 0 || mode > 3) {
        *rc = ZK_NUC_BAD_OPENMODE;
        return;
    }
    if (meth < ZK_METHOD_CX8 || meth > ZK_METHOD_VR8) {
        *rc = ZK_NUC_BAD_METHOD;
        return;
    }
    if (cs != ZK_CHARSET_EBCDIC && cs != ZK_CHARSET_ASCII) {
        *rc = ZK_NUC_BAD_CHARSET;
        return;
    }
    auto *nuc = static_cast<NucControl *>(std::calloc(1, sizeof(NucControl)));
    *slot = nuc;
    if (nuc == nullptr) {
        *rc = -1;
        return;
    }
    *rc = 0;
    nuc->self = nuc;
    nuc->charset = static_cast<uint8_t>(cs);
    nuc->method = static_cast<uint8_t>(meth);
    nuc->open_mode = static_cast<uint8_t>(mode);
    nuc->show_level = static_cast<uint8_t>(*showlevel);
    if (mode != ZK_OPEN_WRITE) build_decoder(nuc, meth, cs);
    if (mode != ZK_OPEN_READ) build_encoder(nuc, meth, cs);
}

void nuccmp(void **slot, int32_t *rc, int32_t *blocklen, uint8_t *out, int32_t *restore_order,
            const int32_t *nrec, RecordDescriptor *matrix)
{
    if (rc == nullptr) return;
    NucControl *nuc = handle(slot);
    if (nuc == nullptr || nuc->block_encoder == nullptr || blocklen == nullptr ||
        out == nullptr || restore_order == nullptr || nrec == nullptr || matrix == nullptr ||
        *nrec < 1 || *nrec > ZK_MAX_MATRIX_RECORDS) {
        *rc = -1;
        return;
    }
    *rc = 0;
    // Fixed-length option: a caller with rows of one length passes minus
    // that row length (at least 4); 0 to -3 leave the rows alone.
    if (*restore_order <= -4) {
        const uint32_t len = static_cast<uint32_t>(-static_cast<int64_t>(*restore_order)) & 0xFFFFu;
        if (len >= 4) {
            for (int32_t i = 0; i < *nrec; ++i)
                matrix[i].length = (matrix[i].length & 0xFFFF0000u) | len;
        }
    }
    nuc->block_encoder(nuc, rc, blocklen, out, restore_order, nrec, matrix);
}

void nucdcm(void **slot, int32_t *rc, const int32_t *blocklen, const uint8_t *in,
            const int32_t *restore_order, const int32_t *nrec, RecordDescriptor *matrix)
{
    if (rc == nullptr) return;
    *rc = 0;
    NucControl *nuc = handle(slot);
    if (nuc == nullptr || nuc->block_decoder == nullptr) {
        *rc = -1;
        return;
    }
    nuc->block_decoder(nuc, rc, blocklen, in, restore_order, nrec, matrix);
}

void nuccls(void **slot, int32_t *rc, int32_t *closetime)
{
    if (rc == nullptr) return;
    NucControl *nuc = handle(slot);
    if (nuc == nullptr) {
        *rc = -1;
        return;
    }
    *rc = 0;
    if (nuc->show_level == ZK_SHOW_NONE && closetime != nullptr) *closetime = 0;
    nuc->self = nullptr;
    std::free(nuc);
}

void zarknuc(void) {}

} // extern "C"
