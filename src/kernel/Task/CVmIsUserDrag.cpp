/*
 * Compares each read with the previous one and with the last jump point, so calls must arrive in
 * read order.
 */
#include "kernel/Task/CVmIsUserDrag.h"

namespace {
uint32_t distance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }
} // namespace

void CVmIsUserDrag::update(const std::wstring& file_name, uint32_t piece) {
  if (file_name != m_file_name) {
    m_file_name = file_name;
    m_last_piece = piece;
    m_jump_piece = piece;
    m_dragging = false;
    return;
  }
  if (distance(piece, m_last_piece) >= kThreshold) {
    m_dragging = true;
    m_jump_piece = piece;
  }
  // After a jump from 5 to 50, reading on ends the drag at piece 60.
  if (m_dragging && distance(piece, m_jump_piece) >= kThreshold)
    m_dragging = false;
  m_last_piece = piece;
}
