#pragma once
// The header of one web server answer. build_header fills the message once
// and returns the header text: "HTTP/1.0 <code> <reason>\r\n", the fields in
// case-insensitive alphabetical order (Accept-Ranges, Connection,
// Content-Length, Content-Range, Content-Type, Date, Server), then "\r\n".
//
// Owned by one handler on the pool thread.

#include <cstdint>
#include <string>

#include <Poco/Net/HTTPResponse.h>

class CVmWebServerResponse : public Poco::Net::HTTPResponse {
public:
  CVmWebServerResponse() = default;
  ~CVmWebServerResponse() override = default;

  // content_range non-empty adds "Content-Range: <content_range>/<total_size>".
  std::string build_header(bool keep_alive, int64_t content_length, int32_t type,
                           const std::string& file_type, int32_t status,
                           const std::string& content_range, int64_t total_size);

  // The Content-Type of an answer by routing code and requested file type;
  // ok is false for a 404 answer.
  static std::string content_type(bool ok, int32_t type, const std::string& file_type);
};
