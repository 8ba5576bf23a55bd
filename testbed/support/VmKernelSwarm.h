#pragma once
// Several kernels against one vmtestbed: each vmkerneld with a home, a save
// folder and a settings file of its own (the testbed's settings plus its own
// lines), driven with vmkctl. For tests of kernels that find and feed each
// other (a seed and its fetchers), and for the swarm benchmark.
//
// Films for the swarm are laid out by vmtestbed.mkfilm in a folder of the
// swarm's own, outside the testbed's media folder, so that no media server
// has them: kernels can only get them from each other. Waits poll the real
// processes (each poll is a round trip to a kernel or to vmtestbed) until a
// condition holds or a deadline passes; nothing sleeps.
//
// Not copyable; use from one thread. Kernels stop (SIGTERM) when the swarm is
// destroyed, before its folders are removed.

#include <Poco/JSON/Object.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testbed/support/VmKernelProcess.h"
#include "testbed/support/VmTempDir.h"
#include "testbed/support/VmTestbed.h"

namespace VM {

// A film of the swarm: its source, metafile and info hash.
struct SwarmFilm {
  std::filesystem::path source;   // the bytes every kernel must end up with
  std::filesystem::path metafile; // the metafile the kernels add
  std::string name;               // the data file's name inside a save folder
  std::string hash;               // 40 lower-case hex digits
  uintmax_t size = 0;
};

class VmKernelSwarm {
public:
  explicit VmKernelSwarm(const VmTestbed& testbed);
  ~VmKernelSwarm();
  VmKernelSwarm(const VmKernelSwarm&) = delete;
  VmKernelSwarm& operator=(const VmKernelSwarm&) = delete;

  // Starts one more kernel; `settings` are extra "name=value" lines after the
  // testbed's. Returns its index, or throws std::runtime_error (with the
  // kernel's output) when it does not come up.
  size_t add_kernel(const std::vector<std::string>& settings = {});
  size_t size() const { return m_kernels.size(); }
  VmKernelProcess& kernel(size_t i) { return *m_kernels.at(i)->process; }
  std::filesystem::path home(size_t i) const;
  std::filesystem::path save_dir(size_t i) const;
  const std::filesystem::path& root() const { return m_root.path(); }

  // A film of `bytes` pseudo-random bytes (the same for the same seed),
  // laid out by mkfilm outside the media servers' folder.
  SwarmFilm make_film(uintmax_t bytes, uint32_t seed, const std::string& name = "film.mp4");
  // The same for an existing file.
  SwarmFilm make_film_of(const std::filesystem::path& source, const std::string& name);

  // vmkctl --json --port <kernel i's UI port> args...; the parsed answer, or
  // null (and the exit code in *exit_code) when vmkctl fails.
  Poco::JSON::Object::Ptr vmkctl(size_t i, std::vector<std::string> args, int* exit_code = nullptr);
  // Adds the film to kernel i as the application's add-movie does (its
  // metafile in hand) and starts it; false when the kernel refuses.
  bool add_film(size_t i, const SwarmFilm& film);
  // Makes kernel i a seed: adds the film, puts the whole film into the
  // task's in-progress file, has the kernel check it in and starts the task.
  // False when the task does not reach 1000 per mille within `deadline`.
  bool seed_film(size_t i, const SwarmFilm& film, std::chrono::seconds deadline = std::chrono::seconds(60));
  // The task's progress in per mille, -1 without an answer.
  int progress(size_t i, const std::string& hash);
  // The film's data file in kernel i's save folder (the finished file, or the
  // in-progress one while it downloads); empty when there is none.
  std::filesystem::path data_file(size_t i, const SwarmFilm& film) const;
  // True when kernel i holds the whole film byte for byte.
  bool holds_film(size_t i, const SwarmFilm& film) const;

  // Polls `done` until it holds or `deadline` has passed (poll_process); its
  // last answer.
  static bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds deadline);

private:
  struct Member {
    std::filesystem::path dir;
    std::unique_ptr<VmKernelProcess> process;
  };

  const VmTestbed& m_testbed;
  VmTempDir m_root{"vmswarm."};
  std::vector<std::unique_ptr<Member>> m_kernels;
};

} // namespace VM
