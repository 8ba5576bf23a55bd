/*
 * Drives the web plug-ins from the page's side: a test posts a message as the page's script would,
 * lets the queues run, and looks at the answers and evaluated scripts the web view recorded. The
 * media page tests share their model with the plug-in, so they can change what is playing or
 * supply a reply and watch what reaches the page. Time, network replies and the main loop are
 * stepped by hand, which is why the order of calls inside a test matters.
 */
#include "app/UI/Media/VmpWebMediaPagePlugin.h"

#include "app/CommonService/VmpSubscribeEntity.h"
#include "app/UI/Media/VmpMediaPageTestSupport.h"
#include "app/UI/Media/VmpWebImageCacheManager.h"
#include "app/Utility/SafeParser.h"
#include "platform/ui/WebView.h"

#include <filesystem>
#include <fstream>
#include <future>
#include <regex>

namespace pfd = platform::foundation;
namespace pui = platform::ui;
using Info = VmpCurrentPlayVideoInfo;

namespace {

// Joins a real web view and bridge to the model of the base fixture. m_bridge must hold the bridge
// for the whole test, because the view's handler has only a weak pointer to it.
class WebPluginTest : public MediaPageTest {
protected:
  WebPluginTest() {
    VmpWebPluginBridge::registerStandardPlugins();
    m_web = std::make_shared<pui::WebView>(pui::Rect{0, 0, 400, 300});
    m_bridge = VmpWebPluginBridge::attach(m_web);
    m_web->page_listener = [this](const pui::ScriptMessage& m) { m_answers.push_back(m.body); };
  }
  // Pumps the main loop before returning, so an answer given at once is already in m_answers.
  void call(const std::string& service, const std::string& action, pfd::Array args, const std::string& id) {
    m_web->post_message_from_page(VmpWebPluginBridge::kHandlerName,
                                  pfd::Dictionary{{"service", pfd::Value(service)},
                                                  {"action", pfd::Value(action)},
                                                  {"arguments", pfd::Value(std::move(args))},
                                                  {"callbackId", pfd::Value(id)}});
    pump();
  }
  // The picture plug-in's queue has run what it was given, and the main
  // queue what that handed back.
  void settlePictures() {
    // The empty sync waits behind the tasks queued earlier; pumping before it could miss what they
    // hand to the main queue.
    VmpWebImageCacheManager::queue()->sync([] {});
    pump();
  }
  // The answers to callback `id`: "status message" texts.
  std::vector<std::string> answersTo(const std::string& id) const {
    // Text messages are kept as they are, others become JSON. Both halves of the pattern turn into
    // a colon, so a line break leaves one too: a dictionary written over several lines comes out
    // as {:"total":"0":}. Tests therefore search for fragments such as "total":"0" and do not
    // compare the whole text.
    std::vector<std::string> out;
    for (const auto& a : m_answers) {
      const auto* d = a.if_dictionary();
      if (d && d->at("callbackId").to_string() == id) {
        const auto& m = d->at("message");
        // Compact JSON: the writer's line breaks and indents go.
        const std::string json = std::regex_replace(SafeParser::stringWithJSONObject(m).value_or("?"),
                                                    std::regex("\\n *| ?: ?"), ":");
        out.push_back(d->at("status").to_string() + " " + (m.if_string() ? *m.if_string() : json));
      }
    }
    return out;
  }
  std::shared_ptr<pui::WebView> m_web;
  std::shared_ptr<VmpWebPluginBridge> m_bridge;
  std::vector<pfd::Value> m_answers;
};

pfd::Dictionary args(std::initializer_list<std::pair<const std::string, pfd::Value>> l) { return pfd::Dictionary(l); }

} // namespace

TEST(WebScriptText, EveryTextStaysOneLiteral) {
  // Mixes quotes, line ends, a closing script tag, both Unicode line separators and a control
  // character. The space after \x01 is needed: a hex escape takes in every hex digit that follows,
  // and the e of "end" is one.
  const std::string hostile = "it's \"quoted\"\nline\r\t</script><b>&\\ \xE2\x80\xA8 \xE2\x80\xA9 \x01 end";
  const std::string literal = VmpJavaScriptString(hostile);
  for (const char* never : {"\n", "\r", "'", "</", "<", "\xE2\x80\xA8", "\xE2\x80\xA9", "\x01"})
    EXPECT_EQ(literal.find(never), std::string::npos) << "raw " << never << " in " << literal;
  // JSON reads it back unchanged.
  const auto back = SafeParser::JSONObjectWithString("[" + literal + "]");
  ASSERT_TRUE(back && back->if_array());
  EXPECT_EQ(back->if_array()->at(0).to_string(), hostile);
  // Multi-byte text outside the two separators passes through unescaped.
  EXPECT_EQ(VmpJavaScriptString("灯塔"), "\"灯塔\"");
}

TEST_F(WebPluginTest, ArgumentErrorsAndOneAnswerPerType) {
  // The four calls fail at different points: no argument, an argument that is not a dictionary, a
  // type keyOfType does not know, and an action that execute refuses. The last error comes from
  // the bridge, the others from checkArgument's two texts.
  call("VmpWebMediaPagePlugin", "webFetchData", {}, "a");
  call("VmpWebMediaPagePlugin", "webFetchData", {pfd::Value("text")}, "b");
  call("VmpWebMediaPagePlugin", "webRequestData", {pfd::Value(args({{"type", pfd::Value("nope")}}))}, "c");
  call("VmpWebMediaPagePlugin", "webMystery", {}, "d");
  EXPECT_EQ(answersTo("a"), (std::vector<std::string>{std::string("error ") + VmpWebNetworkInterfacePlugin::kErrorArgument}));
  EXPECT_EQ(answersTo("b"), (std::vector<std::string>{std::string("error ") + VmpWebNetworkInterfacePlugin::kErrorArgument}));
  EXPECT_EQ(answersTo("c"), (std::vector<std::string>{std::string("error ") + VmpWebNetworkInterfacePlugin::kErrorType}));
  EXPECT_EQ(answersTo("d"), (std::vector<std::string>{"error no such action"}));

  // Two calls of one type before the reply: the later is answered, once.
  model()->start();
  const auto relate = args({{"type", pfd::Value("mediaRelate")}, {"id", pfd::Value("m1")}});
  // The second call takes the place of the first. One request goes out for both, and r1 is
  // expected to stay without any answer even after the reply.
  call("VmpWebMediaPagePlugin", "webRequestData", {pfd::Value(relate)}, "r1");
  call("VmpWebMediaPagePlugin", "webRequestData", {pfd::Value(relate)}, "r2");
  EXPECT_EQ(sent().size(), 1u) << "the model asks once";
  auto reply = ok(std::make_shared<VmpEntityMediaRelate>());
  // answerOf copies originData to "data", which is where the page finds the total. 141 is the key
  // of mediaRelate, so this reply belongs to the waiting call.
  reply.originData = pfd::Dictionary{{"total", pfd::Value("0")}};
  answer(141, reply);
  EXPECT_TRUE(answersTo("r1").empty());
  ASSERT_EQ(answersTo("r2").size(), 1u);
  EXPECT_NE(answersTo("r2")[0].find("\"state\":\"finish\""), std::string::npos) << answersTo("r2")[0];
  EXPECT_NE(answersTo("r2")[0].find("\"total\":\"0\""), std::string::npos);
  // A missing id sends nothing and answers nothing.
  call("VmpWebMediaPagePlugin", "webRequestData", {pfd::Value(args({{"type", pfd::Value("mediaEpisodes")}}))}, "e");
  EXPECT_TRUE(answersTo("e").empty());
  EXPECT_EQ(sent().size(), 1u);
}

TEST_F(WebPluginTest, CurrentEpisodeOnlyAfterTheFirstAskAndAtMostOnceASecond) {
  model()->setTemplate("mplay");
  model()->start();
  model()->requestMediaEpisodes("m1");
  answer(139, ok(episodes(5, 1)));
  // Reads the list afresh at each use, since it grows during the test.
  const auto scripts = [this] { return m_web->evaluated_scripts(); };
  // Index "2" is expected to reach the model as a play of e3, which the last line of the test
  // checks.
  call("VmpWebMediaPagePlugin", "webChangePlay", {pfd::Value(args({{"index", pfd::Value("2")}}))}, "x");
  model()->updateCurrentPlayVideoInfo(2, Info::kEpisode);
  EXPECT_TRUE(scripts().empty()) << "the page has not asked yet";

  call("VmpWebMediaPagePlugin", "webFirstPlayIndex", {}, "f");
  // The first ask is answered at once with the state set before it, index 2 among the episodes.
  ASSERT_EQ(scripts().size(), 1u);
  EXPECT_EQ(scripts()[0], "app.updateCurrentEpisode('2', 'episodes')");
  // Both changes fall within the second after the first script. Index 3 is overtaken before the
  // hold ends and never reaches the page; the trailer at index 0 does, under the name 'prevues'.
  model()->updateCurrentPlayVideoInfo(3, Info::kEpisode);
  model()->updateCurrentPlayVideoInfo(0, Info::kTrailer);
  EXPECT_EQ(scripts().size(), 1u) << "held for a second";
  // Matches kHoldSeconds; the pump then runs the update that was held back.
  advance(1.0);
  pump();
  ASSERT_EQ(scripts().size(), 2u);
  EXPECT_EQ(scripts()[1], "app.updateCurrentEpisode('0', 'prevues')") << "the state of that moment";
  // The play change went to the model.
  EXPECT_EQ(m_plays.front(), "media - e3 ");
}

TEST_F(WebPluginTest, CommentsReachThePageAsTextOnly) {
  const std::string comment = "it's\n</script><script>alert(1)</script>";
  const std::string script = VmpWebMediaPagePlugin::commentScript("Nick'name", "http://img/u.png", comment);
  EXPECT_EQ(script.find("</script>"), std::string::npos);
  EXPECT_EQ(script.find('\n'), std::string::npos);
  // The object inside the call reads back (as JSON) to the very texts.
  const auto open = script.find('(') + 1, close = script.rfind(')');
  // The comment holds parentheses of its own in alert(1), so the cut runs from the first opening
  // one to the last closing one, which belong to the call itself.
  std::string object = script.substr(open, close - open);
  for (const char* key : {"uname", "uicon", "content"}) {
    // The script writes its keys bare, which JSON does not allow, so each is quoted in place, with
    // or without a space before its colon: uname: becomes "uname":.
    const auto at = object.find(std::string(key) + " :") != std::string::npos ? object.find(std::string(key) + " :")
                                                                              : object.find(std::string(key) + ":");
    object.replace(at, std::string(key).size(), "\"" + std::string(key) + "\"");
  }
  const auto back = SafeParser::JSONObjectWithString(object);
  ASSERT_TRUE(back && back->if_dictionary()) << object;
  EXPECT_EQ(back->if_dictionary()->at("content").to_string(), comment);
  EXPECT_EQ(back->if_dictionary()->at("uname").to_string(), "Nick'name");

  // Nobody logged in: a published comment evaluates nothing.
  call("VmpWebMediaPagePlugin", "webFirstPlayIndex", {}, "f");
  // Counted after webFirstPlayIndex, because that call may evaluate a script itself.
  const auto before = m_web->evaluated_scripts().size();
  VmpAppStores::center().post(VmpWebMediaPagePlugin::kScoreOperationSucceed,
                              pfd::Value(pfd::Dictionary{{"comment", pfd::Value(comment)}}));
  EXPECT_EQ(m_web->evaluated_scripts().size(), before);
}

TEST_F(WebPluginTest, SiteOfAnotherIdChangesNothing) {
  auto site = std::make_shared<VmpSubscribeEntity>();
  site->sid = "s1";
  site->name = "Site";
  model()->setSiteInfo(site);
  call("VmpWebMediaPagePlugin", "webGetSite", {pfd::Value(args({}))}, "g");
  ASSERT_EQ(answersTo("g").size(), 1u);
  // The entity's sid is what the page reads as "id".
  EXPECT_NE(answersTo("g")[0].find("\"id\":\"s1\""), std::string::npos) << answersTo("g")[0];
  std::vector<std::string> posted;
  auto watch = VmpAppStores::center().observe(VmpMediaPageNotification::kOpenSiteInMediaPage,
                                              [&](const pfd::Notification& n) { posted.push_back(n.name); });
  // s2 is not the site the model holds, so nothing is posted. The same call with s1 then posts
  // once, which shows that the silence came from the id and not from a listener that hears
  // nothing.
  call("VmpWebMediaPagePlugin", "webOpenSite", {pfd::Value(args({{"id", pfd::Value("s2")}}))}, "o");
  EXPECT_TRUE(posted.empty());
  call("VmpWebMediaPagePlugin", "webOpenSite", {pfd::Value(args({{"id", pfd::Value("s1")}}))}, "o");
  EXPECT_EQ(posted.size(), 1u);
}

TEST_F(WebPluginTest, PictureListWithEverythingCachedFetchesNothing) {
  const auto folder = m_home.file("images");
  platform::ui::ImageDownloader::shared().setDiskCacheFolder(folder);
  const std::string url = "http://img/a.png";
  // The file is named by the cache key, so the look-up takes it for a picture fetched earlier. The
  // temporary stream closes at the end of the statement, so the bytes are on disk before the call.
  std::ofstream(folder + "/" + platform::ui::ImageDownloader::cacheKey(url)) << pngOf(2, 2, pui::Color::white());
  pfd::Array list{pfd::Value(args({{"image", pfd::Value(url)}, {"n", pfd::Value("1")}}))};
  // The disk look-up runs on the plug-in's own queue, not in the call. The
  // queue is held while the call runs: left free, it could answer before
  // the call's own pump of the main loop ended, and the look was a race.
  std::promise<void> gate;
  // share() gives a future that can be copied along with the lambda.
  VmpWebImageCacheManager::queue()->async([opened = gate.get_future().share()] { opened.wait(); });
  call("VmpWebImageCacheManager", "webGetImageListLocalPath", {pfd::Value(list)}, "l");
  // The call has pumped the main loop and there is still no answer, so the look-up did not happen
  // inside the call.
  EXPECT_TRUE(answersTo("l").empty());
  // Must come before settlePictures, whose sync would otherwise wait for ever behind the held
  // task.
  gate.set_value();
  settlePictures();
  ASSERT_EQ(answersTo("l").size(), 1u);
  // An empty "loading" list means no picture is still to come.
  EXPECT_NE(answersTo("l")[0].find("\"loading\":[]"), std::string::npos) << answersTo("l")[0];
  EXPECT_NE(answersTo("l")[0].find(platform::ui::ImageDownloader::cacheKey(url)), std::string::npos);
  EXPECT_TRUE(m_fetches.empty());
  // One missing picture is fetched, and its single call answered when it lands.
  call("VmpWebImageCacheManager", "webGetImageLocalPath", {pfd::Value(args({{"image", pfd::Value("http://img/b.png")}}))}, "p");
  // The look-up has run and missed by now, so the call stays open until the picture's bytes are
  // supplied below.
  settlePictures();
  EXPECT_TRUE(answersTo("p").empty());
  answer("http://img/b.png", pngOf(2, 2, pui::Color::white()));
  ASSERT_EQ(answersTo("p").size(), 1u);
  EXPECT_NE(answersTo("p")[0].find("\"path\""), std::string::npos);
}
