#pragma once
// The subscribed video sites: a list in memory, most recently added first,
// kept in step with the table VmpSubscribeInformation. The list is read
// from the table on first use, so a site subscribed in an earlier launch
// reads as subscribed and can be unsubscribed. Subscribing a site again
// lists it again in front (find answers the newest) while its stored row
// stays the earlier one; unsubscribing takes the listing find answers and
// deletes its row by id, and does nothing for a site the list does not hold.
//
// Threads: used on the main queue; table writes run later, in call order,
// on the database queue (the first use waits for one read there).

#include <memory>
#include <optional>
#include <string>
#include <vector>

// One subscribed site (the site record of the web API's site lists).
struct VmpSubscribeRecord {
  std::string sid;
  std::string name;
  std::string icon;
  std::string background1;
  std::string background2;
  std::string aword;
  std::string subscribe_num;
  std::string create_time;
  std::string update_time;
  bool operator==(const VmpSubscribeRecord&) const = default;
};

class VmpSubscribeDBManager {
public:
  static std::shared_ptr<VmpSubscribeDBManager> sharedInstance();
  static void releaseInstance();

  // Reads every row (ascending by update_time text) into the list.
  void loadData();
  // YES subscribes (add), NO unsubscribes (remove by sid).
  void book(const VmpSubscribeRecord& site, bool isBooked);
  void add(const VmpSubscribeRecord& site);
  void remove(const std::string& sid);
  std::optional<VmpSubscribeRecord> find(const std::string& sid);
  bool haveBooked();
  const std::vector<VmpSubscribeRecord>& allSubscribe();
  // Replaces the whole set: rows of the current list go, rows of the new
  // list are written, the new list becomes the list.
  void setAllSubscribe(const std::vector<VmpSubscribeRecord>& sites);
  static std::string boolToString(bool value) { return value ? "1" : "0"; }

private:
  VmpSubscribeDBManager() = default;
  void ensureLoaded();
  static void saveToDataBase(const VmpSubscribeRecord& site);
  static void removeFromDataBase(const std::string& sid);

  // Main queue only.
  bool m_loaded = false;
  std::vector<VmpSubscribeRecord> m_allSubscribe;
};
