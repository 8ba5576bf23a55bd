/*
 * Keeps three collections in step: the in-memory list, the stored rows and the files in one
 * folder. Start-up loading rebuilds the list from the rows, then drops entries whose file is gone,
 * too old or badly named. Requests pass through a queue into a batch, and the batch's events come
 * back through the delegate methods, which move a finished material from the queue to the list and
 * the store. Lookups answer from the list only while the file exists, with the default materials
 * as a fallback during auditing. All outside effects go through the environment's hooks, which the
 * constructor completes.
 */
#include "app/CommonService/Advt/VmpAdvtMaterialManager.h"

#include "app/Utility/DLActor.h"
#include "app/Utility/DLActorData.h"
#include "app/Utility/VMLocalFilePathManager.h"
#include "app/Utility/VmpAppAuditService.h"
#include "app/Utility/VmpDownloadAdFileVerifier.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/PropertyList.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;

namespace {

// Guards creation and release of the shared pointer only, not the manager's own state.
std::mutex g_advtMaterialManagerSharedMutex;
std::shared_ptr<VmpAdvtMaterialManager>
    g_advt_material_manager_shared; // guarded by g_advtMaterialManagerSharedMutex

bool endsWith(const std::string& s, std::string_view suffix) {
  // The size test comes first because the subtraction would wrap round for a string shorter than
  // the suffix.
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The default downloader hook. It returns the started actor so that the manager can hold it for
// the length of the batch, or nullptr when no actor could be made.
std::shared_ptr<DLActor> startBatch(std::vector<std::shared_ptr<DLActorData>> items,
                                    std::shared_ptr<VmpDownloadAdFileVerifier> verifier,
                                    std::weak_ptr<DLActorDelegate> delegate) {
  auto actor = DLActor::initWithDLDatas(std::move(items), std::move(verifier));
  if (!actor) return nullptr;
  // The delegate is set before start() so that no event can come before there is a receiver.
  actor->setDelegate(std::move(delegate));
  // One failed item must not stop the others, since each material is useful by itself.
  actor->setContinueDLIfOneFailed(true);
  actor->setIsPriorDLFailedData(false);
  actor->start();
  return actor;
}

std::shared_ptr<VmpAdMaterial> materialOf(const DLActorEvent& event) {
  if (!event.data) return nullptr;
  // The pointer form of any_cast gives null on a type mismatch instead of throwing, so an event
  // carrying some other object simply yields no material.
  const auto* m = std::any_cast<std::shared_ptr<VmpAdMaterial>>(&event.data->assistantObj());
  return m ? *m : nullptr;
}

} // namespace

// Fills in only the hooks the caller left out, so later code can call each of them without testing
// whether it is set.
VmpAdvtMaterialManager::VmpAdvtMaterialManager(Environment env) : m_env(std::move(env)) {
  if (m_env.directory.empty()) m_env.directory = VMLocalFilePathManager::sharedInstance()->adMaterialDirectory();
  if (!m_env.store) {
    m_env.store = Store{[] { return VMDBServiceAdvtMaterial().getAllAdvtMaterials(); },
                        [](const VmpAdMaterialRecord& r) { VMDBServiceAdvtMaterial().addOneMaterial(r); },
                        [](const std::string& url) { VMDBServiceAdvtMaterial().deleteOneMaterial(url); }};
  }
  if (!m_env.now) {
    m_env.now = [] {
      return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
  }
  if (!m_env.isAuditing) m_env.isAuditing = [] { return VmpAppAuditService::sharedInstance()->auditIsOpened(); };
  if (!m_env.downloader) m_env.downloader = &startBatch;
  if (m_env.resourceDirectory.empty()) m_env.resourceDirectory = platform::foundation::Bundle::main().resource_path();
}

std::shared_ptr<VmpAdvtMaterialManager> VmpAdvtMaterialManager::create(Environment env) {
  // The constructor is private, so make_shared cannot reach it. Shared ownership is required
  // because beginDownload() hands out weak_from_this().
  return std::shared_ptr<VmpAdvtMaterialManager>(new VmpAdvtMaterialManager(std::move(env)));
}

std::shared_ptr<VmpAdvtMaterialManager> VmpAdvtMaterialManager::sharedInstance() {
  std::lock_guard lock(g_advtMaterialManagerSharedMutex);
  // Created while the lock is held, so two first callers get the same manager.
  if (!g_advt_material_manager_shared) g_advt_material_manager_shared = create({});
  return g_advt_material_manager_shared;
}

void VmpAdvtMaterialManager::releaseInstance() {
  std::lock_guard lock(g_advtMaterialManagerSharedMutex);
  // Drops only this reference: a caller still holding the pointer keeps its manager, and the next
  // sharedInstance() builds a new one with an empty list.
  g_advt_material_manager_shared.reset();
}

bool VmpAdvtMaterialManager::isAuditing() const { return m_env.isAuditing(); }

std::string VmpAdvtMaterialManager::getAdMaterialFilePathWithFileName(const std::string& name) const {
  return (fs::path(m_env.directory) / name).string();
}

std::optional<std::string> VmpAdvtMaterialManager::getAdMaterialFilePathWithURL(const std::string& url) const {
  const auto name = fileNameWithURL(url);
  // The name is checked before it is joined to the folder, so a URL ending in ".." never turns
  // into a path outside it.
  if (!VmpAdMaterial::isStorableFileName(name)) return std::nullopt;
  const auto path = getAdMaterialFilePathWithFileName(name);
  std::error_code ec;
  // The error-code overload reports a missing or unreadable file as false rather than throwing.
  return fs::is_regular_file(path, ec) ? std::optional(path) : std::nullopt;
}

std::shared_ptr<VmpAdMaterial> VmpAdvtMaterialManager::getAdMaterialWithURL(
    const std::optional<std::string>& url) const {
  if (!url) return nullptr;
  const auto name = fileNameWithURL(*url);
  for (const auto& m : m_allAdvtMaterials) {
    if (m->fileName() == name) {
      if (getAdMaterialFilePathWithURL(*url)) return m;
      // Leaves the loop but not the method: a listed material whose file has vanished can still be
      // answered from the defaults below.
      break;
    }
  }
  if (isAuditing()) {
    // Defaults are compared by whole URL and returned without looking for a file on disk.
    for (const auto& m : m_defaultAdvtMaterials)
      if (m->url == url) return m;
  }
  return nullptr;
}

void VmpAdvtMaterialManager::loadDefaults() {
  m_defaultAdvtMaterials.clear();
  // A supplied list wins even when it is empty; the property list is read only when none was
  // supplied.
  if (m_env.defaults) {
    m_defaultAdvtMaterials = *m_env.defaults;
    return;
  }
  const auto path = fs::path(m_env.resourceDirectory) / (std::string(kDefaultListResource) + ".plist");
  const auto list = platform::foundation::PropertyList::read_file(path.string());
  if (!list || list->if_array() == nullptr) return;
  for (const auto& item : *list->if_array()) {
    // Entries that are not dictionaries are skipped, and the rest of the list still loads.
    if (item.if_dictionary() == nullptr) continue;
    auto m = std::make_shared<VmpAdMaterial>();
    m->loadFromDic(item);
    m_defaultAdvtMaterials.push_back(std::move(m));
  }
}

void VmpAdvtMaterialManager::copyDefaultsForReview() const {
  std::error_code ec;
  fs::create_directories(m_env.directory, ec);
  for (const auto& m : m_defaultAdvtMaterials) {
    const auto name = m->fileName();
    if (!name || name->empty() || name->find("..") != std::string::npos) continue;
    const auto target = getAdMaterialFilePathWithFileName(*name);
    // A file already in the folder is kept, so repeated starts neither copy again nor overwrite a
    // downloaded one.
    if (fs::exists(target, ec)) continue;
    const auto source = fs::path(m_env.resourceDirectory) / *name;
    if (fs::is_regular_file(source, ec)) fs::copy_file(source, target, ec); // a failed copy is skipped
  }
}

bool VmpAdvtMaterialManager::isExpired(const std::string& path) const {
  // The file's modification time stands for its creation: a material file
  // is written once, when its download completes.
  std::error_code ec;
  const auto written = fs::last_write_time(path, ec);
  // An unreadable time counts as not expired, so the file is kept.
  if (ec) return false;
  // File time to wall-clock seconds through the two clocks' current offset.
  const auto age = fs::file_time_type::clock::now() - written;
  const double seconds = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
                         std::chrono::duration<double>(age).count();
  // A file written 31 days ago gives 2678400 seconds, above the limit of 2592000, and is expired.
  // One exactly at the limit is not, because the comparison is strict.
  return m_env.now() - seconds > kExpirySeconds;
}

// Replaces the list with the stored rows, so anything in memory without a row is lost. The
// download queue is left alone.
void VmpAdvtMaterialManager::loadAllAdvtMaterials() {
  m_allAdvtMaterials.clear();
  for (const auto& record : m_env.store->readAll())
    m_allAdvtMaterials.push_back(VmpAdMaterial::fromRecord(record));
  loadDefaults();
  if (isAuditing()) copyDefaultsForReview();

  std::error_code ec;
  // If the folder cannot be opened, ec is set and the body never runs.
  for (fs::directory_iterator it(m_env.directory, ec), end; !ec && it != end; it.increment(ec)) {
    if (endsWith(it->path().filename().string(), ".tmp")) fs::remove(it->path(), ec);
  }

  // Doomed entries are collected first because deleteAdMaterial() erases from the list, which
  // would invalidate the loop over it. The shared pointers here also keep each material alive for
  // its name to be read after that.
  std::vector<std::shared_ptr<VmpAdMaterial>> gone;
  for (const auto& m : m_allAdvtMaterials) {
    const auto name = m->fileName().value_or("");
    if (!VmpAdMaterial::isStorableFileName(name)) {
      gone.push_back(m); // a row no file can belong to
      continue;
    }
    const auto path = getAdMaterialFilePathWithFileName(name);
    // The existence test runs first, so isExpired() is asked only about a file that is there.
    if (!fs::is_regular_file(path, ec) || isExpired(path)) gone.push_back(m);
  }
  for (const auto& m : gone) {
    deleteAdMaterial(m->url.value_or(""));
    const auto name = m->fileName().value_or("");
    // Only a file inside the folder is ever removed.
    if (VmpAdMaterial::isStorableFileName(name)) fs::remove(getAdMaterialFilePathWithFileName(name), ec);
  }
}

// Updates list and store together and does not look for duplicates; for downloads, queue() made
// that check when the material was requested.
void VmpAdvtMaterialManager::addAdMaterial(const std::shared_ptr<VmpAdMaterial>& material) {
  if (!material) return;
  m_allAdvtMaterials.push_back(material);
  m_env.store->add(material->toRecord());
}

// Takes out the first list entry with this URL and asks the store to remove it even when the list
// has none. The file stays on disk; loadAllAdvtMaterials() removes it separately.
void VmpAdvtMaterialManager::deleteAdMaterial(const std::string& url) {
  const auto it = std::find_if(m_allAdvtMaterials.begin(), m_allAdvtMaterials.end(),
                               [&](const auto& m) { return m->url == url; });
  if (it != m_allAdvtMaterials.end()) m_allAdvtMaterials.erase(it);
  m_env.store->remove(url);
}

void VmpAdvtMaterialManager::queue(const std::shared_ptr<VmpAdMaterial>& material) {
  if (!material || !material->url || material->url->empty()) return;
  // The file name comes from the server's URL: one that cannot name a file
  // inside the folder (see isStorableFileName) is never downloaded.
  if (!VmpAdMaterial::isStorableFileName(material->fileName().value_or(""))) return;
  // Compares whole URLs, so two materials with the same file name but different hosts are both
  // queued.
  const auto same = [&](const auto& m) { return m->url == material->url; };
  if (std::any_of(m_allAdvtMaterials.begin(), m_allAdvtMaterials.end(), same)) return;
  if (std::any_of(m_queue.begin(), m_queue.end(), same)) return;
  m_queue.push_back(material);
}

void VmpAdvtMaterialManager::downloadAdMaterial(const std::shared_ptr<VmpAdMaterial>& material) {
  queue(material);
  beginDownload();
}

void VmpAdvtMaterialManager::downloadAdMaterials(const std::vector<std::shared_ptr<VmpAdMaterial>>& materials) {
  // Everything is queued before the start so that the materials share one batch.
  for (const auto& m : materials) queue(m);
  beginDownload();
}

void VmpAdvtMaterialManager::beginDownload() {
  // While a batch runs, new materials just wait in the queue; downloadFinished() calls here again
  // for them.
  if (m_queue.empty() || m_isDownloading) return;
  m_isDownloading = true;
  std::error_code ec;
  fs::create_directories(m_env.directory, ec);
  std::vector<std::shared_ptr<DLActorData>> items;
  std::map<std::string, std::string> md5;
  // The queue is read but not emptied. Entries leave as their events arrive, so a repeated request
  // for a running download is still recognised as a duplicate.
  for (const auto& m : m_queue) {
    const auto path = getAdMaterialFilePathWithFileName(m->fileName().value_or(""));
    // The material travels inside the item as a std::any, which is how materialOf() finds it again
    // when the event comes back.
    if (auto item = DLActorData::DLActorDataWithURL(*m->url, path + ".tmp", path, std::any(m)))
      items.push_back(std::move(item));
    // A material without a checksum gets no entry in the verifier's map.
    if (m->checksum && !m->checksum->empty()) md5[*m->url] = *m->checksum;
  }
  auto verifier = std::make_shared<VmpDownloadAdFileVerifier>();
  verifier->setMaterialMD5(std::move(md5));
  m_downloadActor = m_env.downloader(std::move(items), std::move(verifier), weak_from_this());
}

void VmpAdvtMaterialManager::removeFromQueue(const DLActorEvent& event) {
  const auto m = materialOf(event);
  if (!m) return;
  // Compares pointers, not URLs, which works because the event carries the very object that was
  // queued.
  m_queue.erase(std::remove(m_queue.begin(), m_queue.end(), m), m_queue.end());
}

void VmpAdvtMaterialManager::downloadOneDataFinished(const DLActorEvent& event) {
  removeFromQueue(event);
  if (auto m = materialOf(event)) addAdMaterial(m);
}

// A failed item leaves the queue without being recorded, so a later request can queue it again.
void VmpAdvtMaterialManager::downloadOneDataFailed(const DLActorEvent& event) { removeFromQueue(event); }

void VmpAdvtMaterialManager::downloadFinished(const DLActorEvent&) {
  // The flag must be cleared before beginDownload(), which would otherwise return at once and
  // leave materials queued during the batch waiting.
  m_isDownloading = false;
  m_downloadActor.reset();
  beginDownload();
}

// Unlike downloadFinished(), this starts nothing new: what is still queued waits for the next
// download request.
void VmpAdvtMaterialManager::downloadFailed(const DLActorEvent&) {
  m_isDownloading = false;
  m_downloadActor.reset();
}
