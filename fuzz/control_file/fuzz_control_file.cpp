// Loads arbitrary bytes as a task's control file. A file the loader accepts
// must survive what the kernel then does with it: saving it and loading it
// again gives the same values, and so does a control file made from a memory
// store holding those values. A rewrite that cannot be read back would lose
// the task's stored pieces.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/VmUtf.h"
#include "kernel/fcb/CVpPersist.h"
#include "support/FuzzTempDir.h"

namespace {

constexpr uint32_t kPieces = 37;

struct Values {
  int32_t state, privilege, setting, version, pair_a, pair_b, play_file, play_offset;
  std::wstring url, folder;
  std::vector<MP4HeadInfo> heads;
  CVpBitField bitfield, head_bitfield;
  friend bool operator==(const Values&, const Values&) = default;
};

Values values_of(const IVpPersist& s) {
  Values v{};
  v.state = s.get_state();
  v.privilege = s.get_privilege();
  v.setting = s.get_setting();
  v.version = s.get_version();
  s.get_pair(v.pair_a, v.pair_b);
  s.get_play_position(v.play_file, v.play_offset);
  v.url = s.get_task_url();
  v.folder = s.get_save_folder();
  v.heads = s.get_mp4_heads();
  v.bitfield = s.get_bitfield();
  v.head_bitfield = s.get_head_bitfield();
  return v;
}

// Loads the control file at `path`; nullptr when the loader refuses it.
std::unique_ptr<CVpPersist> load(const std::wstring& path) {
  try {
    auto store = std::make_unique<CVpPersist>(path);
    store->init(kPieces);
    store->load_all();
    return store;
  } catch (const exp_baddatfile&) {
    return nullptr;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::TempDir dir;
  const std::wstring path = string_to_wstring(dir.write("task.dat", data, size));
  std::unique_ptr<CVpPersist> loaded = load(path);
  if (!loaded) return 0;
  const Values first = values_of(*loaded);

  // load_all wrote the file back; it must read back the same.
  if (loaded->save_all() == 0) {
    std::unique_ptr<CVpPersist> again = load(path);
    if (!again || !(values_of(*again) == first)) std::abort();
  }

  CVpMemPersist memory(first.url, string_to_wstring(dir.file("made.dat")), first.folder,
                       first.state);
  memory.init(kPieces);
  memory.set_bitfield(first.bitfield);
  memory.set_head_bitfield(first.head_bitfield);
  memory.set_privilege(first.privilege);
  memory.set_pair(first.pair_a, first.pair_b);
  memory.set_version(first.version);
  memory.set_play_position(first.play_file, first.play_offset);
  memory.set_mp4_heads(first.heads);
  try {
    std::unique_ptr<CVpPersist> made = make_task_persist(memory);
  } catch (const exp_baddatfile&) {
    return 0; // too large for a control file: refused, nothing written
  }
  std::unique_ptr<CVpPersist> reread = load(memory.control_path());
  if (!reread) std::abort();
  Values expected = first;
  expected.setting = 0; // the memory store carries no setting into the file
  // A file without a state record loads as state 0; the made file records
  // it, and the loader repairs a recorded state outside 1281..1285 to 1285.
  if (expected.state < 1281 || expected.state > 1285) expected.state = 1285;
  if (!(values_of(*reread) == expected)) std::abort();
  return 0;
}
