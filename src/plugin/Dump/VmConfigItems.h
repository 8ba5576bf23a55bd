#pragma once
// The table of numbered configuration items and the settings table. Item k
// (0 to 255) is stored in the profile's section "participation" under the key
// kKeys[k]; the table is closed by "max_config_index", which is no item. Keys
// are fixed: the profile files on devices and the update files on the server
// use them. The settings table below names every item the kernel reads or
// writes, with the default its readers pass: readers call config_get_int and
// the rest with a row, never with a bare id or a default of their own.

#include <string_view>

namespace config_item {

// Number of items; ids from kCount on are refused by every entry point.
constexpr int kCount = 256;

// Ids are positions: a key is never moved or reused, since stored profiles
// name items by key. Some keys carry spelling slips ("ogin_retry_interval",
// "tash_rate_when_boot"); they are the stored names and stay as they are.
inline constexpr const wchar_t* kKeys[kCount + 1] = {
    L"enable_broadcast_have",                        // 0
    L"dld_need_more_rate",                           // 1
    L"vmp_bit_count_in_slide_window",                // 2
    L"vmp_lowest_download_rate",                     // 3
    L"vmp_lowest_up_rate",                           // 4
    L"max_tasks",                                    // 5
    L"vmp_startup_percent",                          // 6
    L"max_download_peer_count",                      // 7
    L"max_upload_peer_count",                        // 8
    L"dld_sufficient_vmp_download_speed",            // 9
    L"jitter_buffer_length",                         // 10
    L"live_jitter_buffer_length",                    // 11
    L"lowest_download_peer_count",                   // 12
    L"stm_need_more_rate",                           // 13
    L"well_download_rate_offset",                    // 14
    L"cancel_unchoke_waited_interval",               // 15
    L"vmp_upload_peers_redundance",                  // 16
    L"max_vmp_suppliers",                            // 17
    L"suppliers_top_n",                              // 18
    L"consumers_top_n",                              // 19
    L"enable_close_peers_optimizing",                // 20
    L"task_lowerest_peers_threshold",                // 21
    L"vmp_sufficient_peers",                         // 22
    L"vmp_sufficient_seeding_ratio",                 // 23
    L"enable_ms_optimization",                       // 24
    L"vmp_urgency_region_size",                      // 25
    L"enable_tracker_stop_task",                     // 26
    L"next_add_link_time",                           // 27
    L"connection_timeout_increment",                 // 28
    L"hot_task_peer_threshold",                      // 29
    L"rtt_max",                                      // 30
    L"rtt_min",                                      // 31
    L"decrease_ms_far",                              // 32
    L"build_stable_state_far",                       // 33
    L"cold_task_peers_threshold",                    // 34
    L"download_only_rate",                           // 35
    L"live_stm_need_more_rate",                      // 36
    L"live_sufficient_vmp_download_speed",           // 37
    L"realloc_slices_interval",                      // 38
    L"max_working_piece_count_per_task",             // 39
    L"vmp_streaming_first_time_alloc_bit_count",     // 40
    L"vmp_streaming_first_time_alloc_sub_bit_count", // 41
    L"vmp_streaming_first_time_sub_bit_time_out",    // 42
    L"vmp_streaming_alloc_bit_count",                // 43
    L"vmp_streaming_sub_bit_time_out",               // 44
    L"ms_alloc_optimize",                            // 45
    L"disable_reverse_vmp_alloc_policy",             // 46
    L"enable_key_peers_optimized",                   // 47
    L"key_slice_request_timeout",                    // 48
    L"slice_timeout_peers_threshold",                // 49
    L"slice_timeout_seeding_ratio_threshold",        // 50
    L"sufficient_vmp_download_speed",                // 51
    L"better_peers_threshold",                       // 52
    L"slide_window_buffering_pos",                   // 53
    L"slide_window_notoken_begin_pos",               // 54
    L"slide_window_notoken_end_pos",                 // 55
    L"fast_peer_max_slide",                          // 56
    L"build_fast_peer_list_interval",                // 57
    L"vmp_not_drop_new_ready_peer_interval",         // 58
    L"link_interval_of_can_close_connection",        // 59
    L"max_index_size",                               // 60
    L"enable_crash_report",                          // 61
    L"disable_udp_direct_back",                      // 62
    L"disable_tcp_connection",                       // 63
    L"disable_udpt_connection",                      // 64
    L"enable_increase_udpt_priority",                // 65
    L"ms_add_udpt",                                  // 66
    L"enable_ms_encrypt",                            // 67
    L"max_concurrent_tcp",                           // 68
    L"inactive_upload_speed",                        // 69
    L"disable_tcp_listening",                        // 70
    L"disable_udpt_listening",                       // 71
    L"disable_tcp_connections_filter",               // 72
    L"check_best_ip_interval",                       // 73
    L"nat_sessions_max_sessions",                    // 74
    L"handshake_timeout",                            // 75
    L"enable_peer_detect",                           // 76
    L"suppliers_minimum_threshold",                  // 77
    L"handle_bit_time_out",                          // 78
    L"request_timeout",                              // 79
    L"subpiece_request_timeout_interval",            // 80
    L"task_level_seed_pre_peer",                     // 81
    L"hot_task_temp_peers_threshold",                // 82
    L"enable_read_backuped_subpieces",               // 83
    L"zoded_task_state_report_interval",             // 84
    L"task_dispatch_interval",                       // 85
    L"dld_limit",                                    // 86
    L"seed_limit",                                   // 87
    L"dld_peer_limit",                               // 88
    L"last_ideal_upload_speed",                      // 89
    L"midnight_begin_hour",                          // 90
    L"midnight_end_hour",                            // 91
    L"enable_midnight_optimization",                 // 92
    L"midnight_upload_retesting_time",               // 93
    L"send_TimeOut_ReqNum",                          // 94
    L"udpt_time_out",                                // 95
    L"keep_alive_time_out",                          // 96
    L"peerim_time_out",                              // 97
    L"report_min_udpt_speed",                        // 98
    L"lose_MiniReq_interval",                        // 99
    L"Send_MiniReq_Num",                             // 100
    L"bufmgr_threshold_value",                       // 101
    L"keep_alive_ack_timeout",                       // 102
    L"default_cache_size",                           // 103
    L"min_cache_size",                               // 104
    L"startup_cache_millis",                         // 105
    L"enable_request2",                              // 106
    L"interest_resent_interval",                     // 107
    L"vmp_opt21_disable_upload",                     // 108
    L"inactive_upload_task_num",                     // 109
    L"adsl_up_rate_limit_for_vmp",                   // 110
    L"enable_vmp_upload_optimize",                   // 111
    L"vmp_max_links_per_task",                       // 112
    L"conmax_resp_count",                            // 113
    L"enable_quality_collecting",                    // 114
    L"reporter_bootstrap_port",                      // 115
    L"report_funcs_mask",                            // 116
    L"last_track_live_time",                         // 117
    L"last_hs_live_time",                            // 118
    L"last_online_page_live_time",                   // 119
    L"last_ms_flow",                                 // 120
    L"disable_local_trs",                            // 121
    L"trs",                                          // 122
    L"tls_ip",                                       // 123
    L"tls_port",                                     // 124
    L"limit_task_rate_when_boot",                    // 125
    L"tash_rate_when_boot",                          // 126
    L"tuner",                                        // 127
    L"tuner_live_host",                              // 128
    L"slow_peer_last_subpiece_time_threshold",       // 129
    L"str_param",                                    // 130
    L"enable_vmphandshake_check",                    // 131
    L"minidump_type",                                // 132
    L"enable_show_dump_diag",                        // 133
    L"ip_region",                                    // 134
    L"enable_f124_peer_traits",                      // 135
    L"enable_peer_track",                            // 136
    L"bs_recv_timeout",                              // 137
    L"bs_send_timeout",                              // 138
    L"shutdown_sd_send_immediately",                 // 139
    L"enable_vmp_track_distortion",                  // 140
    L"Report_Flux_Timeout",                          // 141
    L"hs_recv_timeout",                              // 142
    L"hs_send_timeout",                              // 143
    L"max_tcp_login_retry_times",                    // 144
    L"max_login_retry_times",                        // 145
    L"login_retry_interval",                         // 146
    L"enable_track_ip_section",                      // 147
    L"track_recv_timeout",                           // 148
    L"default_winhttp_timeout",                      // 149
    L"hs_keepalive_interval",                        // 150
    L"max_keepalive_failure_times",                  // 151
    L"adsl_peak_upload_speed",                       // 152
    L"midnight_max_idle_time",                       // 153
    L"midnight_upload_testing_time",                 // 154
    L"ogin_retry_interval",                          // 155
    L"last_nat_type",                                // 156
    L"last_nat_public_ip",                           // 157
    L"vel_terminate_time",                           // 158
    L"velmorin_running_time",                        // 159
    L"vel_startup_time",                             // 160
    L"last_statis",                                  // 161
    L"peak_current_peers",                           // 162
    L"total_running_count",                          // 163
    L"velmorin_running_count",                       // 164
    L"peak_average_upload_speed",                    // 165
    L"peak_upload_speed",                            // 166
    L"may_be_adsl",                                  // 167
    L"total_download_bytes2_high",                   // 168
    L"total_download_bytes2_low",                    // 169
    L"total_upload_bytes2_high",                     // 170
    L"total_upload_bytes2_low",                      // 171
    L"max_upload_speed2",                            // 172
    L"max_download_speed2",                          // 173
    L"last_perv",                                    // 174
    L"max_cocurrent_tcps",                           // 175
    L"just_normal_peer",                             // 176
    L"just_media_server",                            // 177
    L"just_peer_ip",                                 // 178
    L"just_peer_port",                               // 179
    L"just_peer_udp_port",                           // 180
    L"enable_force_peer",                            // 181
    L"listening_port",                               // 182
    L"is_print_subpiece_files",                      // 183
    L"saved_ms_ip",                                  // 184
    L"saved_ms_tcp_port",                            // 185
    L"saved_ms_udp_port",                            // 186
    L"saved_ms_nat_type",                            // 187
    L"saved_ms_download_bytes",                      // 188
    L"enable_add_ms_info",                           // 189
    L"show_web_log",                                 // 190
    L"decide_abi_max_delay",                         // 191
    L"upload_rate_threshold",                        // 192
    L"download_rate_threshold",                      // 193
    L"buffering_distance",                           // 194
    L"act_peer_threshold",                           // 195
    L"latest_chunk_offset",                          // 196
    L"base_owner_count",                             // 197
    L"unpopular_task_peer_count",                    // 198
    L"live_subpiece_req_interval",                   // 199
    L"interest_peer_threshold",                      // 200
    L"force_connect_http",                           // 201
    L"force_connect_peer",                           // 202
    L"enable_just_udpt_peer",                        // 203
    L"fake_peer_id",                                 // 204
    L"enable_peer_info_detail",                      // 205
    L"enable_connector_dump",                        // 206
    L"enable_udpt_dump",                             // 207
    L"enable_peer_dump",                             // 208
    L"enable_bufmgr_dump",                           // 209
    L"enable_dat_dump",                              // 210
    L"enable_nat_dump",                              // 211
    L"enable_tas_visitor_dump",                      // 212
    L"enable_kernel_dump",                           // 213
    L"enable_rpc_dump",                              // 214
    L"enable_listenor_dump",                         // 215
    L"enable_hs_dump",                               // 216
    L"enable_task_dump",                             // 217
    L"enable_reporter_dump",                         // 218
    L"enable_travel_dump",                           // 219
    L"enable_time_dump",                             // 220
    L"enable_ui_op_dump",                            // 221
    L"enable_tracker_dump",                          // 222
    L"enable_bs_dump",                               // 223
    L"enable_agentd_dump",                           // 224
    L"enable_login_server_dump",                     // 225
    L"enable_file_dump",                             // 226
    L"enable_httppeer_dump",                         // 227
    L"enable_network_speed_dump",                    // 228
    L"enable_location_visitor_dump",                 // 229
    L"enable_ncsi_dump",                             // 230
    L"enable_ptv_dump",                              // 231
    L"enable_live_dump",                             // 232
    L"enable_web_server_dump",                       // 233
    L"enable_tuner_visitor_dump",                    // 234
    L"enable_netasio_dump",                          // 235
    L"enable_http_visitor_dump",                     // 236
    L"keep_upload_log",                              // 237
    L"enable_log_upload",                            // 238
    L"upload_dump",                                  // 239
    L"upload_log_priority",                          // 240
    L"reporter_bootstrap_name",                      // 241
    L"global_peer_id",                               // 242
    L"vmp_announce_distortion",                      // 243
    L"vmp_user_agent",                               // 244
    L"save_ungzed_data",                             // 245
    L"report_quality_timeout",                       // 246
    L"dump_quality_timeout",                         // 247
    L"global_profile_path",                          // 248
    L"record_mac_address",                           // 249
    L"record_ios_sandbox_name",                      // 250
    L"record_mobile_net_type",                       // 251
    L"record_platform_name",                         // 252
    L"record_ui_version",                            // 253
    L"enable_live_log_upload",                       // 254
    L"enable_preload_task",                          // 255
    L"max_config_index",                             // 256: end of table, no item
};

// A row of the settings table: an item as its readers read it. The key is
// checked against the id's entry of kKeys when the row is compiled, so a row
// cannot name one item and read another. `Item` is an item that is only
// written, or whose default its reader computes (said in the row's comment);
// `IntItem` and `TextItem` carry the default every reader of the row passes.
constexpr bool key_is(int id, std::wstring_view key) {
  return id >= 0 && id < kCount && std::wstring_view(kKeys[id]) == key;
}
struct Item {
  int id;
  consteval Item(int item, std::wstring_view key) : id(item) {
    if (!key_is(item, key)) throw "the row's key is not its id's";
  }
};
struct IntItem {
  int id;
  int def;
  consteval IntItem(int item, std::wstring_view key, int fallback) : id(item), def(fallback) {
    if (!key_is(item, key)) throw "the row's key is not its id's";
  }
};
struct TextItem {
  int id;
  const wchar_t* def;
  consteval TextItem(int item, std::wstring_view key, const wchar_t* fallback = L"") : id(item), def(fallback) {
    if (!key_is(item, key)) throw "the row's key is not its id's";
  }
};

// The settings table: every item the kernel and the log channel read or
// write, in id order. Each row: id, key, default, and (comment) who reads it.
// An item read with two defaults has two rows, the second's comment saying
// where and why they differ.
inline constexpr IntItem kEnableBroadcastHave{0, L"enable_broadcast_have", 24}; // SingleThd/CVmPeersPoolBroadcast
// On-demand strategy (SingleThd/CVmStrategyVmp).
inline constexpr IntItem kDldNeedMoreRate{1, L"dld_need_more_rate", 81920};
// The live strategy's first need (SingleThd/CVmStrategyLiveVmp) defaults to
// 64 KiB/s where the on-demand strategy's is 80 KiB/s.
inline constexpr IntItem kDldNeedMoreRateLive{1, L"dld_need_more_rate", 65536};
inline constexpr IntItem kVmpBitCountInSlideWindow{2, L"vmp_bit_count_in_slide_window", 128}; // SingleThd/CVmMgmtContext
// Live strategy (SingleThd/CVmStrategyLiveVmp).
inline constexpr IntItem kVmpLowestDownloadRate{3, L"vmp_lowest_download_rate", 1000};
// The on-demand good-peers review (SingleThd/CVmStrategyVmpGoodPeers)
// defaults to 1400 B/s where the live strategy's is 1000.
inline constexpr IntItem kVmpLowestDownloadRateGoodPeers{3, L"vmp_lowest_download_rate", 1400};
inline constexpr IntItem kVmpLowestUpRate{4, L"vmp_lowest_up_rate", 1000}; // SingleThd/CVmStrategyLiveVmp, CVmStrategyVmpReview
inline constexpr IntItem kMaxTasks{5, L"max_tasks", 2};                   // SingleThd/CVmPeerAddInterface
inline constexpr IntItem kVmpStartupPercent{6, L"vmp_startup_percent", 40}; // Peer/CVmPeer, SingleThd/CVmStrategyVmp, CVmStrategyVmpLinks
inline constexpr IntItem kMaxDownloadPeerCount{7, L"max_download_peer_count", 18}; // SingleThd/CVmNetGrid
// The global information's maximum of upload peers at start (CVpGlobalInfo).
inline constexpr IntItem kMaxUploadPeerCount{8, L"max_upload_peer_count", 20};
// The peer strategies' ceiling of upload peers (SingleThd/
// CVmStrategyLiveVmp, CVmStrategyVmpReview) defaults to 16 where the global
// information's maximum at start is 20.
inline constexpr IntItem kMaxUploadPeerCountPerTask{8, L"max_upload_peer_count", 16};
inline constexpr IntItem kDldSufficientVmpDownloadSpeed{9, L"dld_sufficient_vmp_download_speed", 102400}; // SingleThd/CVmStrategyVmp
inline constexpr IntItem kJitterBufferLength{10, L"jitter_buffer_length", 64};          // SingleThd/CVmMgmtContext
inline constexpr IntItem kLiveJitterBufferLength{11, L"live_jitter_buffer_length", 12}; // SingleThd/CVmStrategyLiveVmp
inline constexpr IntItem kStmNeedMoreRate{13, L"stm_need_more_rate", 81920};            // SingleThd/CVmStrategyVmp
inline constexpr IntItem kCancelUnchokeWaitedInterval{15, L"cancel_unchoke_waited_interval", 20000}; // SingleThd/CVmStrategyVmpGoodPeers
inline constexpr IntItem kVmpUploadPeersRedundance{16, L"vmp_upload_peers_redundance", 7}; // SingleThd/CVmStrategyLiveVmp, CVmStrategyVmpReview
inline constexpr IntItem kSuppliersTopN{18, L"suppliers_top_n", 4}; // SingleThd/CVmStrategyLiveVmp, CVmStrategyVmpReview, Peer/CVmPeerImp
inline constexpr IntItem kConsumersTopN{19, L"consumers_top_n", 4}; // SingleThd/CVmStrategyLiveVmp, CVmStrategyVmpReview
inline constexpr IntItem kEnableClosePeersOptimizing{20, L"enable_close_peers_optimizing", 1}; // SingleThd/CVmStrategyVmpReview
inline constexpr IntItem kVmpUrgencyRegionSize{25, L"vmp_urgency_region_size", 4};  // Task/VmTaskPieces
inline constexpr IntItem kHotTaskPeerThreshold{29, L"hot_task_peer_threshold", 1024}; // SingleThd/CVmPeerNodeMgmt
inline constexpr IntItem kRttMax{30, L"rtt_max", 800};                               // udpt/CCongestionWindow
inline constexpr IntItem kRttMin{31, L"rtt_min", 600};                               // udpt/CCongestionWindow
inline constexpr IntItem kColdTaskPeersThreshold{34, L"cold_task_peers_threshold", 30}; // SingleThd/CVmStrategyVmpMediaServers
inline constexpr IntItem kLiveStmNeedMoreRate{36, L"live_stm_need_more_rate", 81920}; // SingleThd/CVmStrategyLiveVmp
// The streaming allocation (SingleThd/CVmStrategyStm, CVmStrategyLiveStm; 41
// and 42 also Peer/CVmPeerWithDoRun).
inline constexpr IntItem kFirstTimeAllocBitCount{40, L"vmp_streaming_first_time_alloc_bit_count", 1};
inline constexpr IntItem kFirstTimeAllocSubBitCount{41, L"vmp_streaming_first_time_alloc_sub_bit_count", 1};
inline constexpr IntItem kFirstTimeSubBitTimeOut{42, L"vmp_streaming_first_time_sub_bit_time_out", 12000};
inline constexpr IntItem kStreamingAllocBitCount{43, L"vmp_streaming_alloc_bit_count", 1};
inline constexpr IntItem kStreamingSubBitTimeOut{44, L"vmp_streaming_sub_bit_time_out", 20000};
inline constexpr IntItem kMsAllocOptimize{45, L"ms_alloc_optimize", 4};
// Live and streaming strategies and the peers' receive side (SingleThd/
// CVmStrategyLiveStm, CVmStrategyStmWindow, Peer/CVmPeerWithQueueReceive).
inline constexpr IntItem kSufficientVmpDownloadSpeed{51, L"sufficient_vmp_download_speed", 81920};
// The on-demand strategy's rate test (SingleThd/CVmStrategyVmp) defaults to
// 120 KiB/s where the live and streaming readers' is 80 KiB/s.
inline constexpr IntItem kSufficientVmpDownloadSpeedOnDemand{51, L"sufficient_vmp_download_speed", 122880};
inline constexpr IntItem kBetterPeersThreshold{52, L"better_peers_threshold", 4}; // SingleThd/CVmStrategyLiveStm
inline constexpr IntItem kSlideWindowBufferingPos{53, L"slide_window_buffering_pos", 16}; // SingleThd/CVmStrategyStm, CVmStrategyStmWindow
inline constexpr IntItem kSlideWindowNotokenEndPos{55, L"slide_window_notoken_end_pos", 16}; // Peer/CVmPeerWithQueue
inline constexpr IntItem kFastPeerMaxSlide{56, L"fast_peer_max_slide", 24};                 // SingleThd/CVmKeyReqStr
inline constexpr IntItem kBuildFastPeerListInterval{57, L"build_fast_peer_list_interval", 3000}; // SingleThd/CVmKeyReqStr
// Live strategy and the on-demand upload review (SingleThd/
// CVmStrategyLiveVmp, CVmStrategyVmpReview).
inline constexpr IntItem kNotDropNewReadyPeerInterval{58, L"vmp_not_drop_new_ready_peer_interval", 20000};
// The on-demand good-peers review (SingleThd/CVmStrategyVmpGoodPeers)
// defaults to 30 s where the live strategy and the upload review's is 20 s.
inline constexpr IntItem kNotDropNewReadyPeerIntervalGoodPeers{58, L"vmp_not_drop_new_ready_peer_interval", 30000};
inline constexpr IntItem kLinkIntervalOfCanCloseConnection{59, L"link_interval_of_can_close_connection", 60000}; // SingleThd/CVmStrategyLiveVmp, CVmStrategyVmpReview
// Task/VmTaskPieces: one piece (kPieceSize, which that file checks).
inline constexpr IntItem kMaxIndexSize{60, L"max_index_size", 262144};
inline constexpr IntItem kDisableTcpConnection{63, L"disable_tcp_connection", 0};    // Peer/CVpConnector
inline constexpr IntItem kDisableUdptConnection{64, L"disable_udpt_connection", 0};  // Peer/CVpConnector
inline constexpr IntItem kEnableIncreaseUdptPriority{65, L"enable_increase_udpt_priority", 1}; // Peer/CVpConnector
inline constexpr IntItem kMsAddUdpt{66, L"ms_add_udpt", 0};                          // Peer/CVpConnector
inline constexpr IntItem kEnableMsEncrypt{67, L"enable_ms_encrypt", 1};              // Protocol/VmProtocolFactory
inline constexpr IntItem kMaxConcurrentTcp{68, L"max_concurrent_tcp", 10};           // Peer/CVpConnector
inline constexpr IntItem kInactiveUploadSpeed{69, L"inactive_upload_speed", 50};     // LocalIO/CVmUIConnection
inline constexpr IntItem kDisableUdptListening{71, L"disable_udpt_listening", 0};    // Peer/CVmListeners
inline constexpr IntItem kNatSessionsMaxSessions{74, L"nat_sessions_max_sessions", 30}; // nat/nat_sessions
inline constexpr IntItem kHandshakeTimeout{75, L"handshake_timeout", 15};            // Peer/CVmPeerWithDoRun (seconds)
inline constexpr IntItem kEnablePeerDetect{76, L"enable_peer_detect", 1};            // Peer/CVmPeerImp
inline constexpr IntItem kSuppliersMinimumThreshold{77, L"suppliers_minimum_threshold", 10}; // SingleThd/CVmStrategyVmpGoodPeers
inline constexpr IntItem kHandleBitTimeOut{78, L"handle_bit_time_out", 15000};       // Peer/CVmPeerWithConnect
inline constexpr IntItem kRequestTimeout{79, L"request_timeout", 25281};             // Peer/CVmPeerWithQueueServe
inline constexpr IntItem kTaskLevelSeedPrePeer{81, L"task_level_seed_pre_peer", 2};  // SingleThd/VmTaskPri
inline constexpr IntItem kTaskStateReportInterval{84, L"zoded_task_state_report_interval", 180}; // SingleThd/CVpTasksMgmt (seconds)
inline constexpr IntItem kTaskDispatchInterval{85, L"task_dispatch_interval", 20};   // SingleThd/CVpTasksMgmt (seconds)
// How many finished tasks may seed at once (SingleThd/CVpTasksMgmt,
// Task/CVmTaskContainerLoad).
inline constexpr IntItem kSeedLimit{87, L"seed_limit", 8};
// The swarm demand (tracker peers minus seeds, summed over the pools ranked
// above) under which a second download task may start (SingleThd/CVpTasksMgmt).
inline constexpr IntItem kDldPeerLimit{88, L"dld_peer_limit", 10240};
inline constexpr IntItem kUdptTimeOut{95, L"udpt_time_out", 60000};                  // udpt/CVpUdpt
inline constexpr IntItem kKeepAliveTimeOut{96, L"keep_alive_time_out", 5};           // Peer/CVmPeerWithDoRun (seconds)
inline constexpr IntItem kPeerimTimeOut{97, L"peerim_time_out", 10};                 // SingleThd/CVpTasksMgmt (seconds)
inline constexpr IntItem kLoseMiniReqInterval{99, L"lose_MiniReq_interval", 200};    // udpt/VpUdptSendPiece
inline constexpr IntItem kSendMiniReqNum{100, L"Send_MiniReq_Num", 5};               // udpt/VpUdptSendReq
inline constexpr IntItem kEnableRequest2{106, L"enable_request2", 0};                // Peer/CVmPeerImp
inline constexpr IntItem kInterestResentInterval{107, L"interest_resent_interval", 30000}; // Peer/CVmPeerImp
inline constexpr IntItem kVmpOpt21DisableUpload{108, L"vmp_opt21_disable_upload", 1}; // SingleThd/CVmStrategyLiveVmp, CVmStrategyVmpReview
inline constexpr IntItem kConmaxRespCount{113, L"conmax_resp_count", 16};            // Peer/CVmPeerWithQueueServe
inline constexpr IntItem kEnableQualityCollecting{114, L"enable_quality_collecting", 1}; // tracker/VmReporter
// tracker/VmReporter; default: the setting "stat_bootstrap_port" (8000).
inline constexpr Item kReporterBootstrapPort{115, L"reporter_bootstrap_port"};
inline constexpr Item kLastMsFlow{120, L"last_ms_flow"};                             // written by tracker/VmReporter
inline constexpr IntItem kDisableLocalTrs{121, L"disable_local_trs", 0};             // tracker/CVmLocationVisitor
inline constexpr TextItem kTrs{122, L"trs"};                                         // tracker/CVmTrackerListStore
inline constexpr TextItem kTlsIp{123, L"tls_ip"};                                    // tracker/CVmTrackerListStore
inline constexpr TextItem kTlsPort{124, L"tls_port"};                                // tracker/CVmTrackerListStore
inline constexpr IntItem kLimitTaskRateWhenBoot{125, L"limit_task_rate_when_boot", 1}; // SingleThd/CVpTasksMgmt
inline constexpr TextItem kTuner{127, L"tuner"};                                     // source/tuner_ip_store
// source/tuner_ip_store; default: the setting "tuner_live_locator_host".
inline constexpr Item kTunerLiveHost{128, L"tuner_live_host"};
inline constexpr TextItem kStrParam{130, L"str_param"};                              // SingleThd/CVpTasksMgmt
inline constexpr IntItem kEnableVmpHandshakeCheck{131, L"enable_vmphandshake_check", 0}; // Protocol/CVmP2pProtocol, Peer/CVmPeerImp
// CVpGlobalInfo; default: a fresh random number.
inline constexpr Item kIpRegion{134, L"ip_region"};
inline constexpr IntItem kEnableF124PeerTraits{135, L"enable_f124_peer_traits", 1};  // CVpGlobalInfo
// Item 136 has two defaults, on purpose. Without the item this kernel takes
// part in peer tracking as a source: it sets the peer-track flag in its id
// and handshakes and builds peer-exchange lists (CVpGlobalInfo,
// Peer/CVmPeerImp, SingleThd/CVmContextBase: 1). Its peer store, though,
// refuses peers of the peer-track source (CVmPeerNodeMgmt::kSourcePeerTrack)
// unless the profile sets the item (SingleThd/CVmPeerNodeMgmt: 0): peers
// named by other peers enter the store only when a profile asks for them.
inline constexpr IntItem kEnablePeerTrack{136, L"enable_peer_track", 1};
inline constexpr IntItem kEnablePeerTrackPeerStore{136, L"enable_peer_track", 0};
// Run state kept by CVpGlobalInfo.
inline constexpr IntItem kLastNatType{156, L"last_nat_type", 0};
inline constexpr IntItem kVelTerminateTime{158, L"vel_terminate_time", 0};
inline constexpr IntItem kVelmorinRunningTime{159, L"velmorin_running_time", 0};
inline constexpr Item kVelStartupTime{160, L"vel_startup_time"}; // default: the current time
inline constexpr IntItem kVelmorinRunningCount{164, L"velmorin_running_count", 0};
// CVpGlobalInfo (stored and read at start), SingleThd/CVmStrategyVmpReview.
inline constexpr IntItem kMaxUploadSpeed2{172, L"max_upload_speed2", 0};
inline constexpr IntItem kMaxDownloadSpeed2{173, L"max_download_speed2", 0};
inline constexpr Item kLastPerv{174, L"last_perv"}; // written by Task/CVmTaskPlayManagement
// The peer store's switches and fixed peers (SingleThd/CVmPeerNodeMgmt).
inline constexpr IntItem kJustNormalPeer{176, L"just_normal_peer", 0};
inline constexpr IntItem kJustMediaServer{177, L"just_media_server", 0};
inline constexpr TextItem kJustPeerIp{178, L"just_peer_ip"};
inline constexpr TextItem kJustPeerPort{179, L"just_peer_port"};
inline constexpr TextItem kJustPeerUdpPort{180, L"just_peer_udp_port"};
inline constexpr IntItem kEnableForcePeer{181, L"enable_force_peer", 0};
inline constexpr Item kListeningPort{182, L"listening_port"}; // CVpGlobalInfo; default: a fresh random port offset
// The saved media server (CVpGlobalInfo).
inline constexpr TextItem kSavedMsIp{184, L"saved_ms_ip"};
inline constexpr IntItem kSavedMsTcpPort{185, L"saved_ms_tcp_port", 0};
inline constexpr IntItem kSavedMsUdpPort{186, L"saved_ms_udp_port", 0};
inline constexpr IntItem kEnableAddMsInfo{189, L"enable_add_ms_info", 0}; // CVpGlobalInfo, SingleThd/CVmPeerNodeMgmt
// Live strategy (SingleThd/CVmStrategyLiveVmp, CVmStrategyLiveStm).
inline constexpr IntItem kUploadRateThreshold{192, L"upload_rate_threshold", 81920};
inline constexpr IntItem kDownloadRateThreshold{193, L"download_rate_threshold", 286720};
inline constexpr IntItem kBufferingDistance{194, L"buffering_distance", 2};
inline constexpr IntItem kActPeerThreshold{195, L"act_peer_threshold", 40};
inline constexpr IntItem kLiveSubpieceReqInterval{199, L"live_subpiece_req_interval", 5000};
inline constexpr IntItem kForceConnectHttp{201, L"force_connect_http", 0}; // SingleThd/CVmStrategyStm, CVmStrategyVmpLinks
inline constexpr IntItem kForceConnectPeer{202, L"force_connect_peer", 0}; // SingleThd/CVmStrategyVmpLinks
inline constexpr IntItem kEnableJustUdptPeer{203, L"enable_just_udpt_peer", 0}; // SingleThd/CVmPeerNodeMgmt
inline constexpr IntItem kEnablePeerInfoDetail{205, L"enable_peer_info_detail", 0}; // source/CVmHttpMSPeer, Peer/CVmPeerWithStat
// Dump categories 0 to 30 are items 206 to 236 in order (CVmConditionDump).
inline constexpr IntItem kFirstDumpSwitch{206, L"enable_connector_dump", 0};
inline constexpr IntItem kLastDumpSwitch{236, L"enable_http_visitor_dump", 0};
inline constexpr IntItem kEnableLogUpload{238, L"enable_log_upload", 0}; // CVmLogRunnable, VmLogArchive
inline constexpr IntItem kUploadDump{239, L"upload_dump", 0};            // VmLog, start/VmKernel
// The log level while the log manager is made (CVmLogManager)...
inline constexpr IntItem kUploadLogPriority{240, L"upload_log_priority", 7};
// ...and when its channel starts (CVmLogManager::start): from then on a
// profile without the item logs priorities up to 3 only; the 7 before lets
// the start-up lines through.
inline constexpr IntItem kUploadLogPriorityAtStart{240, L"upload_log_priority", 3};
// tracker/VmReporter; default: the setting "stat_bootstrap_host".
inline constexpr Item kReporterBootstrapName{241, L"reporter_bootstrap_name"};
inline constexpr Item kGlobalPeerId{242, L"global_peer_id"}; // written by CVpGlobalInfo
// Written at start by CVpGlobalInfo; read by VmLogArchive, which names an
// archive after a stand-in address when none was written.
inline constexpr TextItem kRecordMacAddress{249, L"record_mac_address", L"F0E1D2C3B4A5"};
inline constexpr Item kRecordIosSandboxName{250, L"record_ios_sandbox_name"}; // written by start/VmKernel
// Written by LocalIO/CVmUIConnection, read by CVmLogRunnable: a NetType.
inline constexpr IntItem kRecordMobileNetType{251, L"record_mobile_net_type", 0};
// Written at start by CVpGlobalInfo, read by VmLogArchive.
inline constexpr TextItem kRecordPlatformName{252, L"record_platform_name"};
inline constexpr TextItem kRecordUiVersion{253, L"record_ui_version"};
inline constexpr IntItem kEnablePreloadTask{255, L"enable_preload_task", 1}; // Task/CVmAnalyzeUIMessage

} // namespace config_item

// Key of item `id`; "max_config_index" for 256; nullptr outside 0 to 256.
const wchar_t* config_item_key(int id);
// Id of the item whose key equals `key` exactly; -1 when there is none.
int config_item_id(std::wstring_view key);

// The network type the application reports for the device (global parameter
// "net_type" of the kernel; item 251 "record_mobile_net_type" keeps the last
// one). Values outside 1 to 3 are not network types.
enum NetType : int {
  kNetWifi = 1,
  kNetMobile = 2, // a metered mobile network: the kernel shares and fetches less
  kNetNone = 3,
};

// Key of item `id`; "max_config_index" for 256; nullptr outside 0 to 256.
const wchar_t* config_item_key(int id);
// Id of the item whose key equals `key` exactly; -1 when there is none.
int config_item_id(std::wstring_view key);
