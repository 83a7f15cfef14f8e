// zark - the data-file lookup as the utility's readers use it (C++ only):
// get_filename, telling also which data file it met that cannot be used.
#ifndef ZARK_FILEIO_ZARK_UNIX_MAKROS_H
#define ZARK_FILEIO_ZARK_UNIX_MAKROS_H

#include <string>

namespace zark::fio {

// A data file found in a place (its program directory exists) that cannot
// be used: its path, and errno of the read test or kNotRegular.
struct DataFileTrouble {
    static constexpr int kNotRegular = -1;
    std::string path;
    int error = 0;
};

// get_filename of the data file of kind into path (at least 256 bytes): 0,
// or 53 (path untouched). A data file that cannot be read or is no regular
// file makes its place fail, as a missing one does; when nothing is found,
// trouble (when given) names the first such file, else it stays empty.
int find_data_file(char kind, char *path, DataFileTrouble *trouble);

// Why the file of trouble cannot be used, in words.
std::string trouble_text(const DataFileTrouble &trouble);

// The line that says a data file of kind was found nowhere: without
// ZARK_PATH "<file> not found - define $ZARK_PATH"; with it, the lib
// directory tried there, or that it holds no program.
std::string missing_text(char kind);

}  // namespace zark::fio

#endif  // ZARK_FILEIO_ZARK_UNIX_MAKROS_H
