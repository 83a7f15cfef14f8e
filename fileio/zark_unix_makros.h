// zark - the data-file lookup as the utility's readers use it (C++ only):
// get_filename, telling also which data file it met that cannot be used,
// and the open of a file the utility reads whole (a data file, the
// parameter file, a translation table), which takes only a regular file.
#ifndef ZARK_FILEIO_ZARK_UNIX_MAKROS_H
#define ZARK_FILEIO_ZARK_UNIX_MAKROS_H

#include <cstdio>
#include <memory>
#include <string>

namespace zark::fio {

// In place of an errno: the file is there but is no regular file.
inline constexpr int kNotRegular = -1;

// Why a file cannot be used, in words: "not a regular file" for
// kNotRegular, else the system's words for the errno.
std::string file_error_text(int err);

using FilePtr = std::unique_ptr<FILE, int (*)(FILE *)>;

// Opens path for binary reading when it is a regular file; a FIFO or a
// device is not read (its open or read could wait, or never end). Null
// with err set (errno, or kNotRegular) otherwise.
FilePtr open_regular(const char *path, int &err);

// A data file found in a place (its program directory exists) that cannot
// be used: its path, and errno of the read test or kNotRegular.
struct DataFileTrouble {
    std::string path;
    int error = 0;
};

// get_filename of the data file of kind into path (at least 256 bytes): 0,
// or 53 (path untouched). A data file that cannot be read or is no regular
// file makes its place fail, as a missing one does; when nothing is found,
// trouble (when given) names the first such file, else it stays empty. A
// test that fails otherwise than ENOENT, ENOTDIR or EACCES (no memory, an
// I/O error) ends the lookup, as no later place may stand in for one that
// could not be looked at: 53, trouble naming what was tested and the
// error.
int find_data_file(char kind, char *path, DataFileTrouble *trouble);

// The line that says a data file of kind was found nowhere: without
// ZARK_PATH "<file> not found - define $ZARK_PATH"; with it, the lib
// directory tried there, or that it holds no program.
std::string missing_text(char kind);

}  // namespace zark::fio

#endif  // ZARK_FILEIO_ZARK_UNIX_MAKROS_H
