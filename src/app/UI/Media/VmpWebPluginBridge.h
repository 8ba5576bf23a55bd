#pragma once
// The bridge between an in-app web page's script and native plug-ins, on
// the platform web view. The page posts to the handler "vmpbridge" a
// dictionary {"service", "action", "arguments": list, "callbackId"}; the
// bridge makes the service's plug-in on first use (by the name it was
// registered under) and hands it the command. A plug-in answers a command by
// its callback id (posted to the page under "vmpbridge" as {"callbackId",
// "status": "ok" | "error", "message"}) or evaluates script texts in the
// page. Disposing the bridge disposes its plug-ins. Main thread.

#include "platform/Value.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace platform::ui {
class WebView;
}

struct VmpWebCommand {
  std::string service;
  std::string action;
  platform::foundation::Array arguments;
  std::string callbackId;
};

class VmpWebPlugin : public std::enable_shared_from_this<VmpWebPlugin> {
public:
  virtual ~VmpWebPlugin() = default;
  // Called once the plug-in knows its web view.
  virtual void pluginInitialize() {}
  // The bridge goes: stop listening, forget pending calls.
  virtual void dispose() {}
  // False for an action the plug-in does not have.
  virtual bool execute(const VmpWebCommand& command) = 0;

  void setWebView(std::weak_ptr<platform::ui::WebView> view) { m_webView = std::move(view); }
  std::shared_ptr<platform::ui::WebView> webView() const { return m_webView.lock(); }
  void evaluate(const std::string& script);
  void sendSuccess(const std::string& callbackId, platform::foundation::Dictionary result);
  void sendError(const std::string& callbackId, const std::string& text);

private:
  std::weak_ptr<platform::ui::WebView> m_webView;
};

class VmpWebPluginBridge {
public:
  static constexpr const char* kHandlerName = "vmpbridge";
  using Factory = std::function<std::shared_ptr<VmpWebPlugin>()>;

  // The plug-in classes pages may reach, by service name (process-wide).
  static void registerPlugin(const std::string& service, Factory factory);
  // Installs the standard plug-ins under their class names (idempotent).
  static void registerStandardPlugins();

  // Joins `view` to the plug-ins; the bridge lives as long as the caller
  // keeps it.
  static std::shared_ptr<VmpWebPluginBridge> attach(const std::shared_ptr<platform::ui::WebView>& view);
  ~VmpWebPluginBridge();
  void dispose();
  std::shared_ptr<VmpWebPlugin> plugin(const std::string& service) const;
  // A message from the page (the web view's handler calls it).
  void handle(const platform::foundation::Value& body);

private:
  std::weak_ptr<platform::ui::WebView> m_view;
  std::map<std::string, std::shared_ptr<VmpWebPlugin>> m_plugins;
};

// `text` as a JavaScript string literal: JSON with every control character,
// U+2028, U+2029, "<" of "</" and the quotes escaped, so that pasting it into
// a script (or an inline <script>) never ends the literal or the element.
std::string VmpJavaScriptString(const std::string& text);
