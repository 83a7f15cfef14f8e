// zark - helpers shared inside the utility (C++ only).
#ifndef ZARK_UTILITY_ZKUPMOD_INTERNAL_H
#define ZARK_UTILITY_ZKUPMOD_INTERNAL_H

#include <glob.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "zkupmod.h"

namespace zark::util {

// The first row of table (header row 0 included) that the token matches,
// searched from row 1 with lfind; nullptr for none.
const KeywordRow *lookup(const KeywordRow *table, const char *token);

// The value of two hex digits, or -1.
constexpr int hex_pair(unsigned char high, unsigned char low)
{
    const unsigned char h = HexVal[high];
    const unsigned char l = HexVal[low];
    if (h == 0xFF || l == 0xFF) return -1;
    return (h << 4) | l;
}

// True when the text's first four characters, lowered, are "none".
bool names_none(std::string_view text);

// The parameter text with the value of every password keyword replaced by
// asterisks, for messages. Walks the text as the parser does.
std::string mask_secrets(std::string_view text);

// The items of the last parse_cmd call as typed: views into its text,
// valid while that text is. The item of a slot it set (its keyword as
// typed, and its '=' and value), and the item it stopped at (the keyword
// it did not know, or the keyword and the value it refused; the whole text
// when it refused that before any item); empty when none.
std::string_view typed_item(int32_t slot);
std::string_view failed_item();

// An item as a message names it: a password's value masked, and a value in
// parentheses (the command-line front puts a list into them) without them,
// but for kmexit, whose parentheses are its own.
std::string shown_item(std::string_view item);

// The text of a name area as a view of at most its length (and at most
// the area's text bytes).
std::string_view name_text(const ZkName &name);

// The text of a name area, or the stand-in of standard input or output
// (standard) when its first text byte is a zero byte or a blank.
std::string name_or_standard(const ZkName &name, const char *standard);

// The absolute form of a file-list pattern as the expansion joins it: a
// pattern starting with '/' unchanged, else the working directory, '/' and
// the pattern, each leading "../" stepping up one directory. False with
// errno when the working directory is not known (ERANGE: longer than a
// path holds).
bool absolute_pattern(std::string_view pattern, std::string &out);

// A lookup an expansion could not make: the name (without a trailing '/';
// "." for the working directory) and the system's error.
struct ExpandFailure {
    int error = 0;
    std::string name;
};

// The names one file-list pattern stands for, into list (released first,
// filled as build_namelist fills it): 0, also when nothing matches; 96 for
// a full name longer than a name holds; -1 where a lookup failed
// (failure: which and why; ENOMEM where memory ran out). Only ENOENT and
// ENOTDIR say that a name is not there: a directory that cannot be opened
// or read, or a name whose lookup fails otherwise, fails the expansion.
int expand_names(glob_t &list, std::string_view pattern, ExpandFailure &failure);

// For a DTAUS record format that converts the records it reads, the
// output format (or the two) that writes them back as they were read, as
// the outrecformat= keyword words them; empty for any other format.
std::string_view dtaus_inverse(int32_t recformat);

// An exit-name area of the defaults record (length byte, up to 32 text
// bytes without a terminator) as a view; empty when not set.
std::string_view exit_name_text(std::span<const uint8_t, ZK_EXIT_NAME_RECORD> area);

// ---- Data files and parameter files (zkupmod_datafile.cpp) ----------

// What is wrong with the first field of a defaults record that holds none
// of its values or lies outside its range ("<field> holds <value>"): the
// settings, sizes (maxrecords, maxbuffer, record and block sizes), formats,
// option, delimiters, flags, and the ends of the name areas; empty when
// every field is sound.
std::string defaults_damage(const DefaultsRecord &record);

// What reading zark_def.dat met. kNoMemory: a system call found no memory
// (ENOMEM) to look the file up, open or read it; what it holds is unknown.
struct StoredDefaults {
    enum Trouble { kNone, kMissing, kUnusable, kShort, kDamaged, kNoMemory } trouble = kNone;
    std::string path;    // the file met (empty when missing)
    int error = 0;       // kUnusable: errno or fio::kNotRegular; kShort: errno of a failed read, 0 when short
    std::string damage;  // kDamaged: defaults_damage()
    // One line naming the file and what is wrong (empty for kNone).
    std::string text() const;
    // 0; 53 missing; -1 no memory; else the defaults class with errno, 192
    // (not a regular file) or 50 (short or damaged).
    int32_t code() const;
};

// set_defaults: the stored defaults into the run (the built-in ones when
// zark_def.dat is missing, cannot be read, or is damaged, said on standard
// error unless quiet). 0 or StoredDefaults::code(): -1 when there was no
// memory to read it (nothing said; the run ends for it).
int32_t load_defaults(UtilityControl &u, bool quiet);

// Reads the whole of zark_def.dat into record, found by the data-file
// lookup (a file found that cannot be read, or no regular file, is named);
// with check_fields a field that holds no value of its own is damage.
StoredDefaults read_stored_defaults(DefaultsRecord &record, bool check_fields);

// The word of a method: "cx8", "cx7", "vr8" or "adc" (the low four bits
// of a CompressionMode).
const char *method_name(int32_t mode);

// The translation a translate= (code_table=) value names when the whole
// value, in either case, is one of the words "none", "a/e" or "e/a":
// ZK_XLATE_NONE, ZK_XLATE_A2E or ZK_XLATE_E2A; -1 for any other value,
// which names a table file.
int translation_word(std::string_view value);

}  // namespace zark::util

#endif  // ZARK_UTILITY_ZKUPMOD_INTERNAL_H
