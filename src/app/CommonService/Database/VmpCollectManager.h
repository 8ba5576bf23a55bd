#pragma once
// The user's favourites: a list in memory (loaded once at start-up, newest
// first; later additions at the end) kept in step with the favourites table.
// Once per launch, right after loading, it asks the web API (request key 17)
// which unfinished favourite series have new episodes and marks those new;
// once per installation, on Wi-Fi, it refreshes the favourites' pictures
// from the media and video profiles (keys 138 and 145).
//
// Threads: used on the main queue. Every change reaches the list at once
// and the table later, in call order, on the database queue; completions of
// the load and of the requests hop to the main queue before touching the
// list.

#include "app/CommonService/Database/VMCollectItemDataBaseEntity.h"
#include "app/Utility/VmpWebApiPort.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Told the number of new favourites (the home page's navigation bar).
class VmpCollectUIdelegate {
public:
  virtual ~VmpCollectUIdelegate() = default;
  virtual void updateCollectNum(std::int64_t count) = 0;
};

// Told to redraw (the favourites screen).
class VmpCollectUIRefresgdelegate {
public:
  virtual ~VmpCollectUIRefresgdelegate() = default;
  virtual void updateUI() = 0;
};

class VmpCollectManager : public std::enable_shared_from_this<VmpCollectManager> {
public:
  static constexpr std::uint64_t kUpdateRequestKey = 17;
  static constexpr std::uint64_t kMediaProfileKey = 138;
  static constexpr std::uint64_t kVideoProfileKey = 145;
  static constexpr int kUpdateBatch = 20;
  static constexpr const char* kStillUpdatedKey = "COLLECT_MEDIA_STILL_UPDATE";

  static std::shared_ptr<VmpCollectManager> sharedInstance();
  static void releaseInstance();

  // Start-up: reads the table on the database queue, then on the main queue
  // replaces the list and runs the update check.
  void loadAllCollects();
  // nullopt until the load has finished.
  const std::optional<std::vector<VMCollectItemDataBaseEntity>>& getAllCollects() const { return m_allCollects; }
  const VMCollectItemDataBaseEntity* findCollect(const std::string& mid) const;
  // Ignored when the id is listed already.
  void addCollect(const VMCollectItemDataBaseEntity& item);
  void deleteCollect(const std::string& mid);
  bool updateCollectWithMidIsEnd(const std::string& mid, bool isEnd);
  bool updateCollectWithMidIsNew(const std::string& mid, bool isNew, const std::optional<std::string>& updateInfo);
  void updateMeidaStillInDatabase(const std::string& mid, const std::string& picture);

  // The update check.
  std::string getAllCollectsMediaId() const;
  void updateAllCollects();
  void requestSucess(const VmpApiResult& result);
  std::int64_t getNewCollectNums() const;

  void setUIdelegate(std::weak_ptr<VmpCollectUIdelegate> delegate);
  void setUIRefreshdelegate(std::weak_ptr<VmpCollectUIRefresgdelegate> delegate);

  // The picture refresh.
  void updateMediaInfo();
  void handleData(const VmpApiResult& result, const std::string& type);
  static std::string getMediaIDFromUrl(const std::string& url);

  void updateConfigTime();

private:
  VmpCollectManager() = default;
  void saveToDataBase(const VMCollectItemDataBaseEntity& item);
  void updateInDataBase(const VMCollectItemDataBaseEntity& item);
  void deleteFromDataBase(const std::string& mid);
  void setNewCollectNum();
  void refreshCollectUI();
  void requestMediaData(const std::string& mid, const std::string& model);
  VMCollectItemDataBaseEntity* find(const std::string& mid);

  // Main queue only.
  std::optional<std::vector<VMCollectItemDataBaseEntity>> m_allCollects;
  std::map<std::string, int> m_mediaStillUpdateRetryNumber;
  std::weak_ptr<VmpCollectUIdelegate> m_delegate;
  std::weak_ptr<VmpCollectUIRefresgdelegate> m_refreshDelegate;
};
