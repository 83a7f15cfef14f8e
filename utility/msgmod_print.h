// zark - printing numbered messages (C++ only, inside the utility).
//
// A message text comes from a file, so it is never handed to printf as it
// stands: format() walks its conversions and uses it as a format only when
// they fit the arguments given (at most as many, the same kinds in order;
// flags, width and precision allowed; no %n, no '*', no positional or
// floating conversions). Any other text is printed as it stands. String
// arguments are shown with their control characters escaped (shown_text).
//
// The displays of the run (title, settings, file attributes) print with
// show(); a text that words a return code is printed with show_code(),
// which hands it the error token (or an empty one).
#ifndef ZARK_UTILITY_MSGMOD_PRINT_H
#define ZARK_UTILITY_MSGMOD_PRINT_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "msgmod.h"

namespace zark::msg {

enum class Kind : uint8_t { Int, Str };

// One argument of a message: an int or a zero-terminated string.
struct Arg {
    constexpr Arg(int32_t v) : kind(Kind::Int), i(v) {}
    constexpr Arg(const char *v) : kind(Kind::Str), s(v != nullptr ? v : "") {}
    Kind kind;
    int64_t i = 0;
    const char *s = nullptr;
};

// One conversion of a text: text[begin, end) is "%...c".
struct Conversion {
    std::size_t begin;
    std::size_t end;
    char type;
    uint8_t longs;  // 0, 1 (l) or 2 (ll); h and hh count as 0
    Kind kind;
};

inline constexpr std::size_t kMaxConversions = 48;

// The conversions of text ("%%" is not one). False when the text holds a
// '%' that does not start an allowed conversion, or too many.
bool scan(std::string_view text, std::span<Conversion, kMaxConversions> out, std::size_t &count);

// Whether text holds any '%' at all.
inline bool has_percent(std::string_view text) { return text.find('%') != std::string_view::npos; }

// Formats text with args into out (always zero-terminated, cut to its
// size). When the conversions do not fit args, out receives the text as
// it stands and the result is false.
bool format(std::span<char> out, std::string_view text, std::span<const Arg> args);

// Loads message number into buf (ZK_MSG_BUFFER bytes) and prints it on
// standard error: as it stands without args, else formatted.
void show(MsgHandle **slot, char *buf, int64_t number, std::initializer_list<Arg> args = {});

// Prints the text of return code number with the token (or an empty one).
void show_code(MsgHandle **slot, char *buf, int64_t number, const char *token);

// msg_final: the final message of code naming token. False where it could
// not be worded for want of memory (nothing was shown).
bool final_shown(MsgHandle **slot, int32_t code, const char *token, int32_t german);

// A message file that cannot be read: the system's error number of the
// first read of the file open in slot that failed (0: none failed). show
// prints nothing for a text such a read could not give; whoever opened
// the file names it (tell_unreadable, or the final message of a run).
int read_error(MsgHandle *const *slot);

// The path of the message file open in slot, as the process has it open.
std::string file_path(MsgHandle *const *slot);

// "zark_msg.dat cannot be read: <path>: <the system's words>" on standard
// error, where a read of the file open in slot failed.
void tell_unreadable(MsgHandle *const *slot);

// The catalogue: the argument kinds each message number is printed with.
// required and optional are strings of 'd' (int) and 's' (string); a
// message that words a return code takes at most one string (the token).
struct Signature {
    std::string_view required;
    std::string_view optional;
    bool none;  // printed without arguments: the text must hold no '%'
};

Signature signature(int number);

// A name or value as a message shows it: control characters (bytes below
// 0x20 and 0x7F) escaped, "\r", "\n", "\t" or "\x1b", so that a name can
// neither hide its own end nor steer the terminal. Every string argument
// of a message is shown so.
std::string shown_text(std::string_view text);

// A name cut to the room a message leaves for it: at most most characters
// (at least 4), a longer one as "..." and its end.
std::string shown_name(std::string_view name, std::size_t most);

// Whether number is a return code some layer gives (its text must be in
// the message source).
bool is_return_code(int number);

// Whether number is a message the utility prints (a catalogue entry).
bool in_catalogue(int number);

// A code a run (or a call of the record interface) can end with, and the
// message that words it.
struct CodeText {
    int32_t code;
    int32_t message;
};

// Every such code: the return codes of every layer, each worded by the
// message of its number, then -1 and the codes above the highest message
// number (the record interface's 401 to 412), worded by messages of their
// own. A new code is one entry here and its text in data/zark_msg.txt.
std::span<const CodeText> return_codes();

// The codes of return_codes() that the utility adds to those its layers
// share: each has an exit status (its low 8 bits) that no other code of
// return_codes() has, outside 124 to 165 (the shell's and timeout's
// statuses of a command ended by a signal, timed out or not run).
std::span<const int16_t> added_codes();

// The message that words code (its class dropped; -1 as it is): the
// code's own number, or the message of a code worded elsewhere; 0 for a
// system error or a code the table does not hold.
int message_of(int32_t code);

// Whether number words a code other than its own (a message of the table
// above, or one that words a final message in place of a code's text).
bool words_a_code(int number);

// nullptr when text fits the catalogue entry of number (and 80 bytes),
// else what is wrong with it.
const char *check_text(int number, std::string_view text);

}  // namespace zark::msg

#endif  // ZARK_UTILITY_MSGMOD_PRINT_H
