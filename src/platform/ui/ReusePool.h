#pragma once
// Cells waiting to be shown again, by reuse identifier. A cell leaving the
// visible area is enqueued; dequeue() hands back a waiting one (after its
// prepare_for_reuse()) or makes one with the factory registered for the
// identifier, or answers null (the caller makes it). Cells without an
// identifier are not kept. Main thread.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

template <class Cell>
class ReusePool {
public:
  using Factory = std::function<std::shared_ptr<Cell>()>;

  void register_factory(const std::string& identifier, Factory factory) {
    m_factories[identifier] = std::move(factory);
  }

  void enqueue(std::shared_ptr<Cell> cell) {
    if (!cell || cell->reuse_identifier().empty()) return;
    m_waiting[cell->reuse_identifier()].push_back(std::move(cell));
  }

  std::shared_ptr<Cell> dequeue(const std::string& identifier) {
    auto& list = m_waiting[identifier];
    if (!list.empty()) {
      auto cell = std::move(list.back());
      list.pop_back();
      cell->prepare_for_reuse();
      return cell;
    }
    auto it = m_factories.find(identifier);
    if (it == m_factories.end() || !it->second) return nullptr;
    auto cell = it->second();
    if (cell && cell->reuse_identifier().empty()) cell->set_reuse_identifier(identifier);
    return cell;
  }

  size_t waiting(const std::string& identifier) const {
    auto it = m_waiting.find(identifier);
    return it == m_waiting.end() ? 0 : it->second.size();
  }

private:
  std::map<std::string, Factory> m_factories;
  std::map<std::string, std::vector<std::shared_ptr<Cell>>> m_waiting;
};

}  // namespace platform::ui
