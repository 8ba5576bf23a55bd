#pragma once
// The three exceptions of task creation. Only the task URL model and the task
// factory throw them; the container and the message analysis catch them and
// turn them into reply codes, so none crosses a module boundary.

#include <cstdint>
#include <exception>
#include <string>

// A task URL longer than the parser's 1,023-character working buffer.
class exp_bufferoverflow : public std::exception {
public:
  const char* what() const noexcept override { return "task url too long"; }
};

// A task URL that does not describe a task. Codes: 0 "sz" missing or empty,
// 1 an "sz" item not a decimal number (content = the item), 2 not a valid
// virtual task (hash text = 40 upper-case hex digits). Made without
// arguments: code -1, empty hash text and content.
class CVmExpBadurl : public std::exception {
public:
  CVmExpBadurl() = default;
  CVmExpBadurl(int32_t code, std::wstring hash_text, std::wstring content = {})
      : m_code(code), m_hash_text(std::move(hash_text)), m_content(std::move(content)) {}
  const char* what() const noexcept override { return "bad task url"; }
  void set_code(int32_t code) { m_code = code; }
  int32_t get_code() const { return m_code; }
  void set_hash_text(std::wstring text) { m_hash_text = std::move(text); }
  std::wstring get_hash_text() const { return m_hash_text; }
  void set_content(std::wstring content) { m_content = std::move(content); }
  std::wstring get_content() const { return m_content; }

private:
  int32_t m_code = -1;
  std::wstring m_hash_text;
  std::wstring m_content;
};

// The factory could not make a task. Codes: 8 no control data, 20 the task or
// its cycle cache was not made, 100-107 the missing collaborator the task
// refused. Made without a code: -1.
class CVmExpTaskFail : public std::exception {
public:
  CVmExpTaskFail() = default;
  explicit CVmExpTaskFail(int32_t code) : m_code(code) {}
  const char* what() const noexcept override { return "task not made"; }
  void set_code(int32_t code) { m_code = code; }
  int32_t get_code() const { return m_code; }

private:
  int32_t m_code = -1;
};
