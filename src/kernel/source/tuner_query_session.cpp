#include "kernel/source/tuner_query_session.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Timespan.h>
#include <Poco/URI.h>

#include <istream>

#include "foundation/VmHttpResponse.h"
#include "kernel/common/VmNet.h"

int tuner_query_session::query(const std::string& url, std::string& body) {
  body.clear();
  try {
    const Poco::URI uri(url);
    const std::string path = uri.getPathAndQuery();
    if (uri.getPath().empty()) return kEmptyPath;
    const uint16_t port = uri.getPort() == 0 ? 80 : uri.getPort();
    // The kernel's resolver, not the HTTP library's own lookup: a stop cancels
    // it, where the library's waited out a name server that drops queries
    // (about 20 s) while the stop joined this thread.
    const uint32_t address = resolve_host(uri.getHost());
    if (address == 0) return kNoStatus;
    Poco::Net::HTTPClientSession session(ip_to_string(address), port);
    session.setTimeout(Poco::Timespan(kTimeoutSeconds, 0));
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, path, Poco::Net::HTTPMessage::HTTP_1_1);
    request.setHost(uri.getHost(), port); // the name, as the session would have sent it
    session.sendRequest(request);
    VM::VmHttpResponse response;
    std::istream& in = session.receiveResponse(response);
    const int status = response.code();
    if (status != 200) return status;
    char chunk[4096];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
      body.append(chunk, static_cast<size_t>(in.gcount()));
      if (body.size() > kMaxBody) {
        body.clear();
        return kNoStatus;
      }
    }
    return status;
  } catch (const Poco::Exception&) {
    return kNoStatus;
  } catch (const std::exception&) {
    return kNoStatus;
  }
}
