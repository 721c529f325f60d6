// The file list: one input file a line, with its offset and, if wanted, its kind.
#pragma once

#include <cstdint>

#include "kinds/file_kinds.h"
#include "run/options.h"

namespace romweld {

constexpr int kListLineSize = 512;  // a piece of a line: 511 characters and a zero byte

struct ListEntry {
  // The input file's name, upper-cased. It holds a whole list token, so that a name
  // too long to open (kNameSize characters or more) can still be shown as written.
  char file_name[kListLineSize];
  char written_name[kListLineSize];  // the same name as the list wrote it
  uint32_t load_offset;              // added to every address of the file
  FileKind kind;                     // the kind named on the line, else from the extension
  bool kind_given;                   // the third field named a kind
};

extern ListEntry list_entry;

/// Reads list_name and loads every file it names. 0 when the whole list was read, -1
/// when the list could not be opened (reported). A file that fails to load, and a
/// failure to read the list itself ("Err:File read err."), end the run with exit code 3.
int process_file_list();

/// Takes one piece of a list line (without its line feed) apart into list_entry;
/// true when it named a file.
bool parse_list_line(char* line);

}  // namespace romweld
