/*
 * Runs a group of kernels side by side, each in its own folder under one temporary root, and
 * drives each of them by running vmkctl against its UI port. A film is generated or taken from a
 * file, laid out under the root's films folder and then added to a kernel by its metafile; a seed
 * also gets the bytes copied into its in-progress file. A kernel's index is its place in the
 * member list, to which kernels are only appended, so an index stays valid until the swarm ends.
 */
#include "testbed/support/VmKernelSwarm.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Parser.h>

#include <signal.h>

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "testbed/support/VmRunCommand.h"

namespace VM {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool same_bytes(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  // A failed file_size returns the largest uintmax_t, so one missing file makes the sizes differ;
  // when both fail, ec is still set.
  if (fs::file_size(a, ec) != fs::file_size(b, ec) || ec) return false;
  std::ifstream x(a, std::ios::binary);
  std::ifstream y(b, std::ios::binary);
  std::vector<char> p(1 << 16);
  std::vector<char> q(1 << 16);
  while (x && y) {
    x.read(p.data(), static_cast<std::streamsize>(p.size()));
    y.read(q.data(), static_cast<std::streamsize>(q.size()));
    // Only gcount() bytes are compared, since the rest of a block is left from the round before.
    // Two files of exactly 65536 bytes take two rounds: the second reads nothing, compares an
    // empty range and ends both streams.
    if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin())) return false;
  }
  return !x && !y;
}

} // namespace

// The testbed is kept by reference and must outlive the swarm.
VmKernelSwarm::VmKernelSwarm(const VmTestbed& testbed) : m_testbed(testbed) {
  fs::create_directories(m_root.path() / "films");
}

VmKernelSwarm::~VmKernelSwarm() {
  // Stopping one by one would give each the stop sequence's seconds in turn;
  // the processes end together once all have their signal.
  for (auto& member : m_kernels)
    if (member->process) ::kill(member->process->pid(), SIGTERM);
  m_kernels.clear();
}

size_t VmKernelSwarm::add_kernel(const std::vector<std::string>& settings) {
  auto member = std::make_unique<Member>();
  member->dir = m_root.path() / ("kernel" + std::to_string(m_kernels.size()));
  fs::create_directories(member->dir / "home" / "Documents");
  fs::create_directories(member->dir / "save");
  const fs::path settings_file = member->dir / "settings.conf";
  {
    // The scope closes the file, so that the settings are complete on disk before the kernel
    // starts on them.
    std::ofstream out(settings_file, std::ios::binary);
    // The added newline keeps the first extra line apart from a testbed file that does not end in
    // one.
    out << read_all(m_testbed.settings_path()) << '\n';
    for (const std::string& line : settings) out << line << '\n';
  }
  member->process = std::make_unique<VmKernelProcess>(member->dir / "home", settings_file);
  if (!member->process->ready())
    throw std::runtime_error("kernel " + std::to_string(m_kernels.size()) + " did not start:\n" +
                             member->process->output());
  // A member joins the list only once its kernel is ready. When the start fails, the throw above
  // destroys the member, which stops the process, and the next call gets the same index.
  m_kernels.push_back(std::move(member));
  return m_kernels.size() - 1;
}

// An index that add_kernel() never returned throws std::out_of_range from at().
fs::path VmKernelSwarm::home(size_t i) const { return m_kernels.at(i)->dir / "home"; }

fs::path VmKernelSwarm::save_dir(size_t i) const { return m_kernels.at(i)->dir / "save"; }

SwarmFilm VmKernelSwarm::make_film(uintmax_t bytes, uint32_t seed, const std::string& name) {
  // The source is named by the seed alone: a second film with the same seed overwrites the first
  // one's source, so films used together need different seeds.
  const fs::path source = m_root.path() / ("source-" + std::to_string(seed));
  {
    std::mt19937 random(seed);
    std::ofstream out(source, std::ios::binary);
    std::vector<uint32_t> block(1 << 14);
    for (uintmax_t left = bytes; left > 0;) {
      for (auto& word : block) word = random();
      // The block holds 65536 bytes, so a film of 100000 bytes is written as 65536 and then 34464.
      const auto n = static_cast<std::streamsize>(std::min<uintmax_t>(left, block.size() * 4));
      out.write(reinterpret_cast<const char*>(block.data()), n);
      left -= static_cast<uintmax_t>(n);
    }
  }
  return make_film_of(source, name);
}

SwarmFilm VmKernelSwarm::make_film_of(const fs::path& source, const std::string& name) {
  SwarmFilm film;
  // The source is not copied into the film: seed_film() and holds_film() read it again later, so
  // it must stay in place unchanged.
  film.source = source;
  film.name = name;
  film.size = fs::file_size(source);
  film.hash = m_testbed.make_film(source, name, m_root.path() / "films");
  film.metafile = m_root.path() / "films" / "play" / film.hash / (film.hash + ".vmp");
  return film;
}

Poco::JSON::Object::Ptr VmKernelSwarm::vmkctl(size_t i, std::vector<std::string> args, int* exit_code) {
  args.insert(args.begin(), {kVmkctlBinary, "--json", "--port", std::to_string(kernel(i).ui_port())});
  const CommandResult r = run_command(args);
  // Set before the returns below, so a null answer with exit code 0 means that the output was not
  // a JSON object.
  if (exit_code != nullptr) *exit_code = r.exit_code;
  if (r.exit_code != 0) return nullptr;
  try {
    return Poco::JSON::Parser().parse(r.out).extract<Poco::JSON::Object::Ptr>();
  } catch (const Poco::Exception&) {
    return nullptr;
  }
}

bool VmKernelSwarm::add_film(size_t i, const SwarmFilm& film) {
  Poco::JSON::Object::Ptr added =
      vmkctl(i, {"add-movie", film.metafile.string(), "film", save_dir(i).string() + "/"});
  if (!added || !added->has("m_add_task_resp") ||
      added->getObject("m_add_task_resp")->getValue<int>("err_code") != 0)
    return false;
  // The start is judged by the exit code alone; the parsed answer is ignored.
  int code = -1;
  vmkctl(i, {"manage", film.hash, "1"}, &code);
  return code == 0;
}

bool VmKernelSwarm::seed_film(size_t i, const SwarmFilm& film, std::chrono::seconds deadline) {
  Poco::JSON::Object::Ptr added =
      vmkctl(i, {"add-movie", film.metafile.string(), "film", save_dir(i).string() + "/"});
  if (!added || !added->has("m_add_task_resp") ||
      added->getObject("m_add_task_resp")->getValue<int>("err_code") != 0)
    return false;
  // The storage makes the in-progress file on its own thread; the film goes
  // into it once it is there, and the rebuild command (manage 3) checks it in.
  const fs::path in_progress = save_dir(i) / (film.name + ".fc!");
  // This wait and the one for the progress each get the full deadline, so the default 60 seconds
  // can add up to about 120.
  if (!wait_until([&] { return fs::exists(in_progress); }, deadline))
    return false;
  // The kernel has already made this file, and without overwrite_existing the copy would throw.
  fs::copy_file(film.source, in_progress, fs::copy_options::overwrite_existing);
  vmkctl(i, {"manage", film.hash, "3"});
  // While there is no usable answer, progress() gives -1, which just keeps the poll going.
  if (!wait_until([&] { return progress(i, film.hash) == 1000; }, deadline)) return false;
  int code = -1;
  vmkctl(i, {"manage", film.hash, "1"}, &code);
  return code == 0;
}

int VmKernelSwarm::progress(size_t i, const std::string& hash) {
  Poco::JSON::Object::Ptr reply = vmkctl(i, {"query-info", hash});
  if (!reply || !reply->has("records")) return -1;
  Poco::JSON::Array::Ptr records = reply->getArray("records");
  if (!records || records->size() == 0) return -1;
  return records->getObject(0)->getValue<int>("downloadProgress");
}

fs::path VmKernelSwarm::data_file(size_t i, const SwarmFilm& film) const {
  // The finished name is tried first, so it wins when both files exist.
  for (const std::string& name : {film.name, film.name + ".fc!"}) {
    const fs::path path = save_dir(i) / name;
    if (fs::is_regular_file(path)) return path;
  }
  return {};
}

bool VmKernelSwarm::holds_film(size_t i, const SwarmFilm& film) const {
  const fs::path path = data_file(i, film);
  // An in-progress file counts as well once its bytes match, so true does not mean that the kernel
  // has finished the task.
  return !path.empty() && same_bytes(path, film.source);
}

bool VmKernelSwarm::wait_until(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  return poll_process(done, deadline);
}

} // namespace VM
