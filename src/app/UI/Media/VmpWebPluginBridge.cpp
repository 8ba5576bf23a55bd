/*
 * Routes messages from a page to plug-ins made on demand and sends their answers back through one
 * post function. Factories are shared by all bridges, while a plug-in belongs to the bridge that
 * made it and keeps its state there until dispose. The view is held weakly, so an answer for a
 * page that has gone is dropped. The escaping at the end lets plug-ins paste text into the scripts
 * they evaluate.
 */
#include "app/UI/Media/VmpWebPluginBridge.h"

#include "platform/ui/WebView.h"

#include <cstdio>
#include <mutex>

namespace pui = platform::ui;
namespace pfd = platform::foundation;

namespace {

// The local static is built on first use, so registering also works from another file's static
// initialiser.
std::map<std::string, VmpWebPluginBridge::Factory>& factories() {
  static std::map<std::string, VmpWebPluginBridge::Factory> s_factories;
  return s_factories;
}

std::string textOf(const pfd::Dictionary& d, const char* key) {
  auto it = d.find(key);
  if (it == d.end()) return {};
  const auto* s = it->second.if_string();
  return s ? *s : std::string();
}

// An empty callback id means there is no call to answer, so nothing is posted, errors included.
void post(const std::shared_ptr<pui::WebView>& view, const std::string& callbackId, const char* status,
          pfd::Value message) {
  if (!view || callbackId.empty()) return;
  view->post_message_to_page(VmpWebPluginBridge::kHandlerName,
                             pfd::Dictionary{{"callbackId", pfd::Value(callbackId)},
                                             {"status", pfd::Value(std::string(status))},
                                             {"message", std::move(message)}});
}

} // namespace

void VmpWebPlugin::evaluate(const std::string& script) {
  if (auto view = webView()) view->evaluate_script(script);
}

void VmpWebPlugin::sendSuccess(const std::string& callbackId, pfd::Dictionary result) {
  post(webView(), callbackId, "ok", pfd::Value(std::move(result)));
}

void VmpWebPlugin::sendError(const std::string& callbackId, const std::string& text) {
  post(webView(), callbackId, "error", pfd::Value(text));
}

void VmpWebPluginBridge::registerPlugin(const std::string& service, Factory factory) {
  factories()[service] = std::move(factory);
}

// The handler holds the bridge weakly, so the view does not keep it alive: once the caller drops
// the returned pointer, the bridge disposes itself. view must not be null.
std::shared_ptr<VmpWebPluginBridge> VmpWebPluginBridge::attach(const std::shared_ptr<pui::WebView>& view) {
  auto bridge = std::make_shared<VmpWebPluginBridge>();
  bridge->m_view = view;
  view->add_script_message_handler(kHandlerName, [weak = std::weak_ptr(bridge)](const pui::ScriptMessage& m) {
    if (auto b = weak.lock()) b->handle(m.body);
  });
  return bridge;
}

VmpWebPluginBridge::~VmpWebPluginBridge() { dispose(); }

// Plug-ins are told before the map lets go of them, since a pointer held elsewhere can outlive it.
// A second call, as from the destructor, finds the map empty and disposes no plug-in twice.
void VmpWebPluginBridge::dispose() {
  for (auto& [name, plugin] : m_plugins) plugin->dispose();
  m_plugins.clear();
  if (auto view = m_view.lock()) view->remove_script_message_handler(kHandlerName);
}

std::shared_ptr<VmpWebPlugin> VmpWebPluginBridge::plugin(const std::string& service) const {
  auto it = m_plugins.find(service);
  return it == m_plugins.end() ? nullptr : it->second;
}

// A body that is not a dictionary is dropped without an answer, as it has no callback id.
// Arguments that are not a list leave the command's list empty.
void VmpWebPluginBridge::handle(const pfd::Value& body) {
  const auto* d = body.if_dictionary();
  if (!d) return;
  VmpWebCommand command;
  command.service = textOf(*d, "service");
  command.action = textOf(*d, "action");
  command.callbackId = textOf(*d, "callbackId");
  if (auto it = d->find("arguments"); it != d->end())
    if (const auto* list = it->second.if_array()) command.arguments = *list;
  auto view = m_view.lock();
  auto plugin = this->plugin(command.service);
  if (!plugin) {
    auto f = factories().find(command.service);
    if (f == factories().end()) {
      post(view, command.callbackId, "error", pfd::Value(std::string("no such service")));
      return;
    }
    plugin = f->second();
    // The view is set first so that pluginInitialize can use it. The plug-in then enters the map,
    // where later commands for the service find it.
    plugin->setWebView(view);
    plugin->pluginInitialize();
    m_plugins[command.service] = plugin;
  }
  if (!plugin->execute(command)) post(view, command.callbackId, "error", pfd::Value(std::string("no such action")));
}

std::string VmpJavaScriptString(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so that bytes of multi-byte UTF-8 do not turn negative and pass the test for
    // control characters below.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // U+2028 and U+2029 end a line in a script: E2 80 A8 / E2 80 A9.
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\'':
      out += "\\u0027";
      break;
    case '<':
      out += "\\u003c";
      break;
    case '>':
      out += "\\u003e";
      break;
    case '&':
      out += "\\u0026";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      if (c < 0x20 || c == 0x7F) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out += buf;
      } else {
        out += static_cast<char>(c);
      }
    }
  }
  return out + "\"";
}
