// zark - record file access: the one place that maps a handle's format to
// its reader, its writer, its set-up at open and its check at close.
//
// A format without a reader (fioget) or writer (fioput) answers 34. The
// DTAUS formats (80 to 200 in steps of 8) go to fiomod_dtaus.cpp, the
// ASN.1 formats (208, 216, 224) to fiomod_asn1.cpp.

#include "fiomod.h"
#include "fileio/fiomod_dtaus_core.h"
#include "fileio/fiomod_internal.h"

namespace zark::fio {

using dtaus::is_dtaus;

// The formats whose records carry a length prefix: one reader and one
// writer serve them all.
bool is_prefixed(int32_t format)
{
    switch (format) {
    case FIO_RECFM_VARIABLE:
    case FIO_RECFM_VAR2B_DATA:
    case FIO_RECFM_VAR_4B:
    case FIO_RECFM_VAR_ASCII:
    case FIO_RECFM_VAR_EBCDIC:
    case FIO_RECFM_VAR_INTEL:
        return true;
    default:
        return false;
    }
}

Reader reader_for(int32_t format)
{
    if (is_prefixed(format)) return get_prefixed;
    switch (format) {
    case FIO_RECFM_VAR_2B_IN:
    case FIO_RECFM_VAR_4B_IN:
        return get_in_header;
    case FIO_RECFM_FIX:
        return get_fix;
    case FIO_RECFM_UNDEFINED:
        return get_undefined;
    case FIO_RECFM_EAF:
        return get_eaf;
    case FIO_RECFM_DELIMITED:
        return get_delimited;
    case FIO_RECFM_STREAM:
        return get_stream_file;
    case FIO_RECFM_STREAM + FIO_STDIN_FLAG:
        return get_stream_stdin;
    case FIO_RECFM_DETECTED_RECLEN:
    case FIO_RECFM_DETECTED_VARIABLE:
        return get_detected_binary;
    case FIO_RECFM_DETECTED_PRINTABLE:
        return get_detected_printable;
    case FIO_RECFM_ASN1:
        return get_asn1;
    case FIO_RECFM_ASN1_BLK:
        return get_asn1_blk;
    case FIO_RECFM_ASN1_STREAM:
        return get_asn1_stream;
    default:
        return is_dtaus(format) ? get_dtaus : nullptr;
    }
}

Writer writer_for(int32_t format)
{
    if (is_prefixed(format)) return put_prefixed;
    switch (format) {
    case FIO_RECFM_UNDEFINED:
        return put_raw;
    case FIO_RECFM_EAF:
        return put_eaf;
    case FIO_RECFM_VAR_2B_IN:
    case FIO_RECFM_VAR_4B_IN:
        return put_in_header;
    case FIO_RECFM_FIX:
        return put_fix;
    case FIO_RECFM_DELIMITED:
        return put_delimited;
    case FIO_RECFM_ASN1:
        return put_asn1;
    case FIO_RECFM_ASN1_STREAM:
        return put_asn1_stream;
    case FIO_RECFM_STREAM:
        return put_stream_stdout;
    case FIO_RECFM_ASN1_BLK:
        return put_asn1_blk;
    default:
        return is_dtaus(format) ? put_dtaus : nullptr;
    }
}

// Only the 16 DTAUS codes get the DTAUS set-up and close check; any other
// code from 80 to 207 is an unknown format.
void format_open(FioControl *fio, int32_t *rc)
{
    if (is_dtaus(fio->format)) {
        dtaus_open(fio, rc);
    } else if (fio->format == FIO_RECFM_ASN1 || fio->format == FIO_RECFM_ASN1_BLK ||
               fio->format == FIO_RECFM_ASN1_STREAM) {
        asn1_open(fio, rc);
    }
}

void format_close(FioControl *fio, int32_t *rc)
{
    const int32_t format = fio->format;
    if (is_dtaus(format)) {
        dtaus_close(fio, rc);
    } else if (format == FIO_RECFM_EAF) {
        eaf_close(fio, rc);
    } else if (format == FIO_RECFM_ASN1 || format == FIO_RECFM_ASN1_BLK ||
               format == FIO_RECFM_ASN1_STREAM) {
        asn1_close(fio, rc);
    }
}

}  // namespace zark::fio
