// The way of every save, chosen in one place (choose_way) from what the host reports at
// the output's name, and the steps of each way, the same on every host.
// output_file_host.h is what each host does for it.
#include "platform/output_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>

#include "platform/file_io.h"
#include "platform/output_file_host.h"

namespace romweld {

OutputFault simulated_fault = OutputFault::None;
int simulated_error = 0;

namespace {

bool simulated_no_nameless = false;
int simulated_fsync_error = 0;

// The save under way: made by the first save and kept to the end of the process, so
// that nothing of it is built before the program starts; the signal handlers find it
// through the pointer.
std::atomic<OutputSave*> the_save{nullptr};

OutputSave& current_save() {
  OutputSave* save = the_save.load();
  if (save == nullptr) {
    save = new OutputSave;
    the_save.store(save);
  }
  return *save;
}

// The one decision: how a save goes, from what stands at the name and whether the
// folder has refused a temporary file for want of permission.
SaveWay choose_way(OutputKind kind, bool temporary_refused) {
  switch (kind) {
    case OutputKind::Folder:
      return SaveWay::Refuse;
    case OutputKind::Other:
      return SaveWay::InPlace;
    case OutputKind::Missing:
    case OutputKind::Regular:
      return temporary_refused ? SaveWay::InPlace : SaveWay::TemporaryThenRename;
    case OutputKind::Linked:
      return temporary_refused ? SaveWay::InPlace : SaveWay::CopyIntoLinked;
  }
  return SaveWay::Refuse;
}

// The temporary file's name: the output's, hidden, with ".romweld-" and six characters
// from [a-z0-9], new on every call. It takes 16 bytes more than the output's name: an
// output whose name is near the longest a folder entry may have (255 bytes; on Windows
// 255 UTF-16 units, and 255 bytes of UTF-8 where wine keeps the files, never fewer
// bytes than units) lends only the start of its name, cut between whole UTF-8
// characters. The name need not be secret: a taken one is never used (the host makes it
// exclusively and links without replacing).
int build_temporary_name() {
  OutputSave& save = current_save();
  constexpr std::size_t kLongestEntry = 255;
  constexpr std::size_t kAdded = 16;  // "." and ".romweld-XXXXXX"
  std::size_t keep = save.base.size();
  if (keep > kLongestEntry - kAdded) {
    keep = kLongestEntry - kAdded;
    // A UTF-8 continuation byte (10xxxxxx) at the cut: the character goes whole.
    for (int back = 0; back < 3 && keep > 0 && (save.base[keep] & 0xC0) == 0x80; ++back) --keep;
  }
  std::string name = save.folder + "." + save.base.substr(0, keep) + ".romweld-XXXXXX";
  if (name.size() >= sizeof save.temporary) return -1;

  static uint64_t state = 0;
  int local = 0;
  auto now = std::chrono::system_clock::now().time_since_epoch();
  // The clock, and an address that differs from process to process.
  state =
      state * 6364136223846793005u + 1442695040888963407u +
      (static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) ^
       (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&local)) << 16));
  uint64_t value = state ^ (state >> 29);
  for (std::size_t i = name.size() - 6; i < name.size(); ++i) {
    name[i] = "abcdefghijklmnopqrstuvwxyz0123456789"[value % 36];
    value /= 36;
  }
  std::memcpy(save.temporary, name.c_str(), name.size() + 1);
  return 0;
}

// Makes the temporary file: without a name where the host can, else under a name that
// is not taken. A copy_source never needs a name.
Made make_temporary(bool copy_source) {
  OutputSave& save = current_save();
  if (simulated_fault == OutputFault::MakeTemporary) {
    return simulated_error == EACCES || simulated_error == EPERM ? Made::Refused : Made::Failed;
  }
  Made made = simulated_no_nameless ? Made::Unsupported : host_make_nameless(&save, copy_source);
  if (made != Made::Unsupported) return made;
  for (int tries = 0; tries < 100; ++tries) {
    if (build_temporary_name() != 0) return Made::Failed;
    made = host_make_named(&save, copy_source);
    if (made != Made::Taken) return made;
  }
  return Made::Failed;
}

// Gives the nameless temporary file a name, once it is written and fsynced.
int name_temporary() {
  OutputSave& save = current_save();
  for (int tries = 0; tries < 100; ++tries) {
    if (build_temporary_name() != 0) return -1;
    Made made = host_link_temporary(&save);
    if (made == Made::Done) return 0;
    if (made != Made::Taken) return -1;
  }
  return -1;
}

int close_handle(int fd) {
  int result = file_close(fd);
  if (simulated_fault == OutputFault::Close) result = -1;
  return result;
}

// Makes the bytes written to the file of the image durable: the temporary file, the
// output copied into or the output written in place.
int sync_written(int handle) {
  if (simulated_fsync_error != 0) {
    errno = simulated_fsync_error;
    return -1;
  }
  return host_fsync(handle);
}

// Syncs the output's folder, so that an output this save made keeps its name after a
// power loss. A folder that cannot be opened or synced fails nothing: the output is
// there and whole.
void sync_folder() {
  OutputSave& save = current_save();
  int folder = host_open_folder(save);
  if (folder < 0) return;
  (void)host_fsync(folder);
  file_close(folder);
}

// Ends the in-place way: a regular output is synced before it is closed, and its folder
// too when this save made it. A device, a pipe or a terminal is only closed.
int close_in_place() {
  OutputSave& save = current_save();
  int result = 0;
  if (host_is_regular(save.handle) && sync_written(save.handle) != 0) result = -1;
  if (close_handle(save.handle) != 0) result = -1;
  save.handle = -1;
  if (result == 0 && save.created) sync_folder();
  return result;
}

void forget_save() {
  OutputSave& save = current_save();
  save.way = SaveWay::None;
  save.handle = -1;
  save.output = -1;
  save.created = false;
  save.begun = false;
  save.nameless = false;
}

int give_up() {
  output_discard();
  return -1;
}

// Opens what the image is written to in the way chosen.
int start(SaveWay way) {
  OutputSave& save = current_save();
  save.way = way;
  switch (way) {
    case SaveWay::None:
    case SaveWay::Refuse:
      return give_up();
    case SaveWay::InPlace:
      if (save.output < 0) {
        bool create = save.kind == OutputKind::Missing;
        save.output = host_open_output(save, create);
        if (save.output < 0) return give_up();
        save.created = create;
      }
      save.handle = save.output;
      save.output = -1;
      return save.handle;
    case SaveWay::TemporaryThenRename:
    case SaveWay::CopyIntoLinked: {
      // Opening an existing output for writing proves that the user may write it: a
      // rename would replace a file that its owner made read-only.
      if (save.kind != OutputKind::Missing && save.output < 0) {
        save.output = host_open_output(save, false);
        if (save.output < 0) return give_up();
      }
      Made made = make_temporary(way == SaveWay::CopyIntoLinked);
      if (made == Made::Refused) return start(choose_way(save.kind, true));
      if (made != Made::Done) return give_up();
      if (way == SaveWay::TemporaryThenRename && save.output >= 0) {
        file_close(save.output);
        save.output = -1;
      }
      return save.handle;
    }
  }
  return give_up();
}

// Copies the whole image from the temporary file into the output, over its old bytes,
// and cuts the output to the image's length.
int copy_into_output() {
  OutputSave& save = current_save();
  if (host_rewind(save.handle) != 0 || host_rewind(save.output) != 0) return -1;
  static unsigned char block[0x10000];
  int64_t total = 0;
  for (;;) {
    int64_t got = file_read(save.handle, block, sizeof block);
    if (got < 0) return -1;
    if (got == 0) break;
    std::size_t n = static_cast<std::size_t>(got);
    if (simulated_fault == OutputFault::Copy) {
      file_write(save.output, block, n / 2);
      return -1;
    }
    if (file_write(save.output, block, n) != got) return -1;
    total += got;
  }
  if (host_set_length(save.output, total) != 0) return -1;
  return sync_written(save.output);
}

// The temporary file becomes the output: fsynced, named, closed, renamed over the
// output, and the folder fsynced so that the rename outlasts a power loss. The folder
// is opened before the rename: one that cannot be opened is known before the output is
// replaced, and the save goes on without its fsync. A failed fsync of the folder fails
// nothing: the output is in place and whole.
int rename_over_output() {
  OutputSave& save = current_save();
  if (sync_written(save.handle) != 0) return -1;
  if (save.nameless && name_temporary() != 0) return -1;
  int result = close_handle(save.handle);
  save.handle = -1;
  if (result != 0) return -1;
  int folder = host_open_folder(save);
  if (simulated_fault == OutputFault::Rename || host_rename_over_output(&save) != 0) {
    result = -1;
  } else if (folder >= 0) {
    (void)host_fsync(folder);
  }
  if (folder >= 0) file_close(folder);
  return result;
}

}  // namespace

int output_open(const char* name) {
  OutputSave& save = current_save();
  output_discard();
  std::size_t length = std::strlen(name);
  if (length == 0 || path_separator(name[length - 1])) return -1;
  if (host_stat_output(name, &save) != 0) return -1;
  return start(choose_way(save.kind, false));
}

int output_begin() {
  OutputSave& save = current_save();
  if (save.way == SaveWay::None) return -1;
  // An output made by this save is empty already.
  if (save.way == SaveWay::InPlace && !save.created && host_cut(save.handle) != 0) return -1;
  save.begun = true;
  return 0;
}

int output_commit() {
  OutputSave& save = current_save();
  int result = 0;
  switch (save.way) {
    case SaveWay::None:
    case SaveWay::Refuse:
      return -1;
    case SaveWay::InPlace:
      result = close_in_place();
      break;
    case SaveWay::TemporaryThenRename:
      result = rename_over_output();
      break;
    case SaveWay::CopyIntoLinked:
      result = copy_into_output();
      if (close_handle(save.output) != 0) result = -1;
      save.output = -1;
      file_close(save.handle);
      save.handle = -1;
      break;
  }
  output_discard();
  return result;
}

void output_discard() {
  OutputSave& save = current_save();
  if (save.handle >= 0) file_close(save.handle);
  if (save.output >= 0) file_close(save.output);
  host_remove_temporary();
  // An output that this save made to write in place, and never began to write.
  if (save.way == SaveWay::InPlace && save.created && !save.begun) host_remove_output(save);
  forget_save();
}

void output_remove_temporary() {
  OutputSave* save = the_save.load();
  if (save != nullptr && save->temporary_there.exchange(0) != 0) {
    host_unlink_from_handler(save->temporary);
  }
}

void output_simulate_fault(OutputFault fault, int error, bool no_nameless) {
  simulated_fault = fault;
  simulated_error = error;
  simulated_no_nameless = no_nameless;
}

void output_simulate_fsync_failure(int error) {
  simulated_fsync_error = error;
}

}  // namespace romweld
