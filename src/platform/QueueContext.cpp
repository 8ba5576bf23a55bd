/*
 * Keeps a thread-local list of the queues whose blocks this thread is running. Scope swaps a chain
 * in for one block and puts the previous one back afterwards. Readers add the main thread's
 * implicit hold to their answer, not to the stored chain.
 */
#include "platform/QueueContext.h"

#include "platform/Dispatch.h"
#include "platform/RunLoop.h"

#include <algorithm>

namespace platform::dispatch {
namespace {

thread_local HoldChain t_chain;

} // namespace

HoldChain QueueContext::current() {
  HoldChain chain = t_chain;
  if (runloop::RunLoop::main().is_main_thread()) {
    const Queue* main = main_queue().get();
    const bool listed = std::any_of(chain.begin(), chain.end(), [&](const Hold& h) { return h.queue == main; });
    if (!listed) chain.insert(chain.begin(), Hold{main, true});
  }
  return chain;
}

bool QueueContext::would_deadlock(const HoldChain& chain, const Queue& target, bool exclusive) {
  // With a concurrent queue held by an ordinary block, a plain sync gives false and a barrier sync
  // gives true.
  return std::any_of(chain.begin(), chain.end(),
                     [&](const Hold& h) { return h.queue == &target && (h.exclusive || exclusive); });
}

const Queue* QueueContext::innermost() {
  if (!t_chain.empty()) return t_chain.back().queue;
  if (runloop::RunLoop::main().is_main_thread()) return main_queue().get();
  return nullptr;
}

QueueContext::Scope::Scope(HoldChain chain) : m_previous(std::move(t_chain)) { t_chain = std::move(chain); }

QueueContext::Scope::~Scope() { t_chain = std::move(m_previous); }

} // namespace platform::dispatch
