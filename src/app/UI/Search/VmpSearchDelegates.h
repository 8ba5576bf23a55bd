#pragma once
// The operations the search screen's parts call on one another: a chosen
// hot word, history record or suggestion starts a search on the screen.

#include "app/CommonService/VMSearchData.h"

#include <memory>
#include <string>

class VmpJumpToSearchResultDelegate {
public:
  virtual ~VmpJumpToSearchResultDelegate() = default;
  // `type` is "hot", "history" or "tip"; it changes nothing.
  virtual void jumpTosSearchResult(const std::string& type, const std::string& keyWord) = 0;
};

class VmpSearchDataSourceDelegate {
public:
  virtual ~VmpSearchDataSourceDelegate() = default;
  virtual void cloudTagsClickWithKey(const std::string& word) = 0;
};

class VmpSearchHistoryDelegate {
public:
  virtual ~VmpSearchHistoryDelegate() = default;
  virtual void historyClickWithKey(const std::shared_ptr<VMSearchData>& record) = 0;
};
