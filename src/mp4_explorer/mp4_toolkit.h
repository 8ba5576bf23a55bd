#pragma once
// The toolkit's two process-wide records: mp4_toolkit holds the four workers,
// mp4_toolkit_parameter the file querier, the box-type table, the cache of
// parsed files, the cache limits and the timer that sweeps the cache.
//
// init/uninit are reference counted: every user (the kernel makes one per MP4
// file record) calls init once and uninit once; the first init creates the
// workers and starts the timer, later ones only replace the querier (and the
// limits when given), and only the last uninit frees workers, cache and timer.
// init/uninit must not overlap a parse.

#include <cstdint>
#include <memory>
#include <mutex>

#include "mp4_explorer/Box.h"
#include "mp4_explorer/i_file_querier.h"
#include "mp4_explorer/ktimer.h"
#include "mp4_explorer/mp4_content_manager.h"
#include "mp4_explorer/mp4_interfaces.h"

// The four toolkit limits, in this order.
struct mp4_toolkit_param_block {
  uint32_t max_entries = 3000;   // cached parsed files
  uint32_t full_sweep_s = 7200;  // seconds between full sweeps
  uint32_t idle_s = 60;          // an entry idle longer is dropped by a sweep
  uint32_t sweep_period_s = 60;  // seconds between sweeps
};

class mp4_toolkit_parameter {
public:
  i_file_querier* querier = nullptr; // not owned
  box_type_table box_types;
  mp4_content_manager content_manager;
  mp4_toolkit_param_block params;
  // Declared last so that it stops before the cache it sweeps goes away.
  vmk::ktimer<vmk::ktimer_list> timer;
  int sweep_timer_id = -1;
};

mp4_toolkit_parameter* mp4_toolkit_parameter_instance();
void mp4_toolkit_parameter_destroy();

class mp4_toolkit {
public:
  static mp4_toolkit* instance();
  // Always 0. `params` may be null (defaults, or the current ones).
  static int init(mp4_toolkit* holder, i_file_querier* querier,
                  const mp4_toolkit_param_block* params);
  // Always 0; the last balancing call frees everything.
  static int uninit();
  static i_mp4_parser* parser(mp4_toolkit* holder);
  static i_mp4_creater* creater(mp4_toolkit* holder);
  static i_mp4_outputer* outputer(mp4_toolkit* holder);
  static i_mp4_spliter* spliter(mp4_toolkit* holder);
  // Balancing init calls still outstanding.
  static int users();

  std::unique_ptr<i_mp4_creater> m_creater;
  std::unique_ptr<i_mp4_parser> m_parser;
  std::unique_ptr<i_mp4_outputer> m_outputer;
  std::unique_ptr<i_mp4_spliter> m_split;
};
