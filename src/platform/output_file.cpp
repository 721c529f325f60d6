// The way of every save, chosen in one place (choose_way) from what the host reports at
// the output's name, and the steps of each way, the same on every host.
// output_file_host.h is what each host does for it.
#include "platform/output_file.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>

#include "platform/file_io.h"
#include "platform/output_file_host.h"

namespace romweld {

namespace {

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

// The one decision: how a save goes, from the name (one that ends in a separator, or
// none at all, names a folder), what stands at it and whether the folder has refused a
// temporary file for want of permission.
SaveWay choose_way(bool names_folder, OutputKind kind, bool temporary_refused) {
  if (names_folder) return SaveWay::Refuse;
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

// Makes the temporary file: unnamed where the host can, else under a name that is not
// taken. A copy_source never needs a name.
Made make_temporary(bool copy_source) {
  OutputSave& save = current_save();
  Made made = host_make_unnamed(&save, copy_source);
  if (made != Made::NotSupported) return made;
  for (int tries = 0; tries < 100; ++tries) {
    if (build_temporary_name() != 0) return Made::Failed;
    made = host_make_named(&save, copy_source);
    if (made != Made::Exists) return made;
  }
  return Made::Failed;
}

// Links the unnamed temporary file to a name, once it is written and fsynced.
int name_temporary() {
  OutputSave& save = current_save();
  for (int tries = 0; tries < 100; ++tries) {
    if (build_temporary_name() != 0) return -1;
    Made made = host_link_temporary(&save);
    if (made == Made::Done) return 0;
    if (made != Made::Exists) return -1;
  }
  return -1;
}

// Syncs the output's folder, so that an output this save made keeps its name after a
// power loss. A folder that cannot be opened or synced fails nothing: the output is
// there and whole.
void sync_folder() {
  OutputSave& save = current_save();
  int folder = host_open_folder(save);
  if (folder < 0) return;
  (void)host_fsync_folder(folder);
  file_close(folder);
}

// Ends the in-place way: a regular output is synced before it is closed, and its folder
// too when this save made it. A device, a pipe or a terminal is only closed.
int close_in_place() {
  OutputSave& save = current_save();
  int result = 0;
  if (host_is_regular(save.handle) && host_fsync(save.handle) != 0) result = -1;
  if (host_close(save.handle) != 0) result = -1;
  save.handle = -1;
  if (result == 0 && save.created) sync_folder();
  return result;
}

// Ends the save, done or given up: closes what is open, removes the temporary file's
// name if it stands and an output that the in-place way made and never began to write,
// and forgets the save.
void end_save() {
  OutputSave& save = current_save();
  if (save.handle >= 0) file_close(save.handle);
  if (save.output >= 0) file_close(save.output);
  host_remove_temporary(&save);
  if (save.way == SaveWay::InPlace && save.created && !save.begun) host_remove_output(save);
  save.way = SaveWay::None;
  save.handle = -1;
  save.output = -1;
  save.created = false;
  save.begun = false;
  save.unnamed = false;
}

int give_up() {
  end_save();
  return -1;
}

// Opens what the image is written to in the way chosen: at most two turns, the second
// when the folder has refused the temporary file for want of permission. An existing
// output is opened for writing first, on every way, and never truncated: that proves
// that the user may write it (a rename would replace a file that its owner made
// read-only); the in-place way writes through that handle.
int start(bool names_folder) {
  OutputSave& save = current_save();
  bool refused = false;
  for (int turn = 0; turn < 2; ++turn) {
    save.way = choose_way(names_folder, save.kind, refused);
    if (save.way == SaveWay::None || save.way == SaveWay::Refuse) return give_up();
    if (turn == 0 && save.kind != OutputKind::Missing) {
      save.output = host_open_output(save, false);
      if (save.output < 0) return give_up();
    }
    switch (save.way) {
      case SaveWay::None:
      case SaveWay::Refuse:
        return give_up();
      case SaveWay::InPlace:
        if (save.kind == OutputKind::Missing) {
          save.output = host_open_output(save, true);
          if (save.output < 0) return give_up();
          save.created = true;
        }
        save.handle = save.output;
        save.output = -1;
        return save.handle;
      case SaveWay::TemporaryThenRename:
      case SaveWay::CopyIntoLinked: {
        Made made = make_temporary(save.way == SaveWay::CopyIntoLinked);
        if (made == Made::PermissionDenied) {
          refused = true;
          continue;
        }
        if (made != Made::Done) return give_up();
        if (save.way == SaveWay::TemporaryThenRename && save.output >= 0) {
          file_close(save.output);
          save.output = -1;
        }
        return save.handle;
      }
    }
  }
  return give_up();
}

// Copies the whole image from the temporary file into the output, over its old bytes,
// and truncates the output to the image's length.
int copy_into_output() {
  OutputSave& save = current_save();
  if (host_rewind(save.handle) != 0 || host_rewind(save.output) != 0) return -1;
  static unsigned char block[0x10000];
  int64_t total = 0;
  for (;;) {
    int64_t got = file_read(save.handle, block, sizeof block);
    if (got < 0) return -1;
    if (got == 0) break;
    if (host_write_copy(save.output, block, static_cast<std::size_t>(got)) != got) return -1;
    total += got;
  }
  if (host_truncate(save.output, total) != 0) return -1;
  return host_fsync(save.output);
}

// The temporary file becomes the output: fsynced, named, closed, renamed over the
// output, and the folder fsynced so that the rename outlasts a power loss. The folder
// is opened before the rename: one that cannot be opened is known before the output is
// replaced, and the save goes on without its fsync. A failed fsync of the folder fails
// nothing: the output is in place and whole.
int rename_over_output() {
  OutputSave& save = current_save();
  if (host_fsync(save.handle) != 0) return -1;
  if (save.unnamed && name_temporary() != 0) return -1;
  int result = host_close(save.handle);
  save.handle = -1;
  if (result != 0) return -1;
  int folder = host_open_folder(save);
  if (host_rename_over_output(&save) != 0) {
    result = -1;
  } else if (folder >= 0) {
    (void)host_fsync_folder(folder);
  }
  if (folder >= 0) file_close(folder);
  return result;
}

}  // namespace

int output_open(const char* name) {
  OutputSave& save = current_save();
  end_save();
  std::size_t length = std::strlen(name);
  bool names_folder = length == 0 || path_separator(name[length - 1]);
  if (!names_folder && host_stat_output(name, &save) != 0) return -1;
  return start(names_folder);
}

int output_begin() {
  OutputSave& save = current_save();
  if (save.way == SaveWay::None) return -1;
  // An output made by this save is empty already.
  if (save.way == SaveWay::InPlace && !save.created && host_truncate_if_regular(save.handle) != 0) {
    return -1;
  }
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
      if (host_close(save.output) != 0) result = -1;
      save.output = -1;
      file_close(save.handle);
      save.handle = -1;
      break;
  }
  end_save();
  return result;
}

void output_discard() {
  end_save();
}

void output_remove_temporary() {
  OutputSave* save = the_save.load();
  if (save != nullptr) host_remove_temporary_in_handler(save);
}

}  // namespace romweld
