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
// 1 an "sz" item not a decimal number (detail = the item), 2 not a valid
// virtual task (hash = 40 upper-case hex digits).
class CVmExpBadurl : public std::exception {
public:
  CVmExpBadurl(int32_t code, std::wstring hash_text, std::wstring detail = {})
      : m_code(code), m_hash_text(std::move(hash_text)), m_detail(std::move(detail)) {}
  const char* what() const noexcept override { return "bad task url"; }
  int32_t code() const { return m_code; }
  const std::wstring& hash_text() const { return m_hash_text; }
  void set_hash_text(std::wstring text) { m_hash_text = std::move(text); }
  const std::wstring& detail() const { return m_detail; }

private:
  int32_t m_code;
  std::wstring m_hash_text;
  std::wstring m_detail;
};

// The factory could not make a task. Codes: 8 no control data, 20 the task or
// its cycle cache was not made, 100-107 the missing collaborator the task
// refused.
class CVmExpTaskFail : public std::exception {
public:
  explicit CVmExpTaskFail(int32_t code) : m_code(code) {}
  const char* what() const noexcept override { return "task not made"; }
  int32_t code() const { return m_code; }

private:
  int32_t m_code;
};
