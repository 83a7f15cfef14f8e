// zark - record file access: the record format a write open takes.
//
// A caller that has to know the output format before it opens the file (to
// tell whether a delimiter of its own applies to it) asks here instead of
// repeating the open's rules: the format argument and the file attributes
// are read exactly as fiopen reads them on writing.
#ifndef ZARK_FILEIO_FIOMOD_OUTFORMAT_H
#define ZARK_FILEIO_FIOMOD_OUTFORMAT_H

#include <cstdint>

#include "fiomod.h"

namespace zark::fio {

// The RecordFormat a write open makes of recformat (Unspecified or
// negative: taken from the attributes when attrlen is above 0) and of the
// attrlen file attribute bytes: what fiopen writes back into recformat.
int32_t write_format(int32_t recformat, int32_t attrlen, const uint8_t *attributes);

// The four-digit form of a delimiter in file attributes (attrlen 5:
// digits[0..3] hexadecimal, either case, high nibble first; digits[2] NUL:
// the first two alone), the form a read open stores a two-byte delimiter
// whose second byte is 00 in (the three-byte form takes a second byte 00
// for one byte). Two digits give one byte (none for 00); four digits two
// bytes, one (the second) when only the first is 00. False, with no
// delimiter, for a character that is no hex digit.
bool hex_delimiter(const uint8_t *digits, DelimiterCode *delim);

// The longest text line a read of the program takes whole (its record
// buffer of 32768 bytes less the LF and the NUL of the line input), and the
// longest record of a text with a delimiter given that it takes whole.
inline constexpr int32_t kLongestLine = 32766;
inline constexpr int32_t kLongestDelimited = 32768;

// Why a record cannot be one record of a text output (stream text, with or
// without a delimiter given): its reader would refuse the file or give
// back other records. The writer refuses such a record (35) before it
// writes any of it.
enum class LineFault : uint8_t {
    none,
    zero_byte,    // a line reader refuses a line holding one
    delimiter,    // the record holds its delimiter (the LF of a line)
    trailing_cr,  // a line reader drops a CR in front of the LF
    too_long,     // longer than a read takes whole
    end_mark,     // empty, with the delimiter 1A: read as the end-of-file mark
};

// The fault of record as a record of fio's text output; none for a
// handle that writes no text lines (another format, the user I/O module).
LineFault text_line_fault(const FioControl *fio, const uint8_t *record, int32_t length);

// The longest record fio's text output writes: kLongestLine without a
// delimiter given, else kLongestDelimited, one less for a two-byte
// delimiter of one byte twice (the delimited reader takes the first of the
// pair as data until the second shows).
int32_t longest_text_record(const FioControl &fio);

// The longest record fio's output writes, which its writer refuses (35)
// above: a text output's longest_text_record, or what the length prefix
// of variable and var_intel (65533), var2b_data (65535), var_4b (65531),
// var_ascii and var_ebcdic (9995: four decimal digits count the record and
// themselves) counts; -1 for a format without such a bound (fix cuts a
// record itself) and for the user I/O module.
int32_t longest_record(const FioControl *fio);

// asn1 and asn1_blk output: true while records of a primitive element cut
// to the record size have been put and its last piece has not come. Their
// writer holds them back until it comes: a record refused while they wait
// breaks that element, so the first record that would not read back is
// the first of them, and none of them is written.
bool holds_cut_element(const FioControl *fio);

}  // namespace zark::fio

#endif  // ZARK_FILEIO_FIOMOD_OUTFORMAT_H
