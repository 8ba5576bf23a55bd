#pragma once
// The stall report of an on-demand task (virtual and entity tasks): sends one
// "dt=pchoke" record per reported stall with the failed read's pieces and the
// file's piece range, tells the login server, and counts stalls that happen
// while the user drags apart. Threads and ownership as CVmPlayChokeReport.

#include "kernel/Task/CVmIsUserDrag.h"
#include "kernel/Task/CVmPlayChokeReport.h"

class CVmVODPlayChokeReport : public CVmPlayChokeReport {
public:
  explicit CVmVODPlayChokeReport(ITaskForApp* owner = nullptr) : CVmPlayChokeReport(owner) {}

  void update_drag(const std::wstring& file_name, uint32_t piece) override { m_drag.update(file_name, piece); }
  void set_filename(const std::wstring& file_name) override { m_file_name = file_name; }
  void set_piece_idx_begin_and_len(uint32_t begin, uint32_t end) override {
    m_begin_piece = begin;
    m_end_piece = end;
  }
  bool is_user_drag() const { return m_drag.is_user_drag(); }

protected:
  int32_t report() override;

private:
  std::wstring m_file_name;
  uint32_t m_begin_piece = static_cast<uint32_t>(-1);
  uint32_t m_end_piece = 0;
  CVmIsUserDrag m_drag;
};
