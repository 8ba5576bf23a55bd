// The MP4 parser thread's operations: the MP4 information query (14) and
// moving the download position to a play time (15).
#include <algorithm>
#include <vector>

#include "kernel/LocalIO/CVmMessagePump.h"
#include "foundation/VmUtf.h"
#include "kernel/fcb/CVmFileOp.h"
#include "kernel/fcb/CVmFilePlayingInfo.h"
#include "kernel/fcb/CVmMp4ParserWorker.h"
#include "kernel/fcb/VmFcbDump.h"
#include "kernel/fcb/VmFileSystem.h"
#include "mp4_explorer/i_file_querier.h"
#include "mp4_explorer/mp4_file_parser.h"

namespace FileSystem {

namespace {

using Config = std::unique_ptr<CVmFileOpConfiguration>;

void ensure_parsed(const mp4_parser::mp4_file_info& info) {
  auto& workers = CVmMp4ParserWorkerMap::instance();
  if (!workers.has_worker(info.hash)) workers.create_worker(info);
  if (!workers.is_finished(info.hash)) {
    workers.parse_all();
    dump20("parse Mp4 file success");
  }
}

// Why a file the worker could not parse fails, and whether that may change:
// the parser is run once more for its reason, and the read it stopped at is
// tried again. While that read fails the file's head is still to arrive; once
// it succeeds (or the parser read the whole file) the refusal is final.
struct ParseFailure {
  std::string reason;
  bool head_missing = false;
};

ParseFailure diagnose_parse_failure(const mp4_parser::mp4_file_info& info) {
  ParseFailure failure;
  const std::string name1 = info.hash.to_hex();
  const std::string name2 = wstring_to_string(info.directory + info.file_name);
  mp4_content_t content;
  if (parse_file(content, name1, name2) == 0) {
    // Either the missing bytes arrived since the worker's try (it parses now
    // and the next pass answers) or the boxes are sound but the video track
    // gives no key frame (final).
    auto& workers = CVmMp4ParserWorkerMap::instance();
    workers.parse_all();
    failure.head_missing = workers.is_finished(info.hash);
    failure.reason = "no key frames in its video track";
    return failure;
  }
  failure.reason = content.error;
  if (content.querier == nullptr || content.next_offset >= content.file_size) return failure;
  uint32_t length = static_cast<uint32_t>(
      std::min<uint64_t>(kMp4ReadChunk, content.file_size - content.next_offset));
  std::vector<uint8_t> bytes(length);
  failure.head_missing =
      content.querier->read(name1, name2, content.next_offset, bytes.data(), length) != 0 ||
      length != bytes.size();
  return failure;
}

template <class Record>
void post_answer(int32_t id, std::unique_ptr<Record> record) {
  if (post_to_message_pump(1, id, record.get()) == 0) record.release();
}

class CVmMp4FileParserOp : public CVmFileOp {
public:
  explicit CVmMp4FileParserOp(Config c) : CVmFileOp(kOpMp4Parse, std::move(c)) {}
  int32_t execute() override {
    const auto* c = config();
    if (c == nullptr || c->mp4_file_name.empty()) return 0;
    mp4_parser::mp4_file_info info;
    info.file_name = c->mp4_file_name;
    info.directory = c->directory;
    info.hash = c->hash;
    ensure_parsed(info);
    auto& workers = CVmMp4ParserWorkerMap::instance();
    int64_t time = c->time;
    int64_t offset = 0;
    workers.offset_for_time(c->hash, time, offset);
    const uint64_t next = file_system_get_next_missing_offset(c->hash, static_cast<uint64_t>(offset));
    bool last = false;
    if (next != 0) {
      int64_t download_offset = static_cast<int64_t>(next);
      workers.time_for_offset(c->hash, time, download_offset, last);
      dump20("get file progress success|hash=%1%|file name=%2%|offset=%3%|file size=%4%|"
             "download-offset=%5%|time=%6%|download_time=%7%|",
             c->hash.to_hex(), "", offset, c->file_length, next, c->time, time);
    } else {
      time = c->time;
      dump20("get file progress fail|hash=%1%|file name=%2%|offset=%3%|file size=%4%|"
             "download-offset=%5%|time=%6%|download_time=%7%|",
             c->hash.to_hex(), "", offset, c->file_length, next, c->time, time);
    }
    if (time < c->time) time = c->time;
    auto answer = std::make_unique<message::get_mp4_info>();
    answer->hash = c->hash;
    answer->index = static_cast<int32_t>(c->file_index);
    answer->time = time;
    answer->offset = offset;
    answer->old_time = c->time;
    answer->is_last_keyframe = last;
    answer->serial = c->request_tag;
    post_answer(kMsgMp4Info, std::move(answer));
    return 0;
  }
};

class CVmSetDownloadPositionTime : public CVmFileOp {
public:
  explicit CVmSetDownloadPositionTime(Config c) : CVmFileOp(kOpSetPositionByTime, std::move(c)) {}
  int32_t execute() override {
    const auto* c = config();
    auto& playing = CVmFilePlayingInfo::instance();
    CVmFilePlayingInfo::download_posistion_info request = playing.take_request();
    mp4_parser::mp4_file_info info;
    info.directory = request.directory;
    info.hash = request.hash;
    info.file_index = request.file_index;
    info.file_name = request.file_name;  // the toolkit reads the file by its path
    ensure_parsed(info);
    int64_t time = request.time;
    int64_t offset = 0;
    int64_t keyframe_time = -1;
    if (CVmMp4ParserWorkerMap::instance().offset_for_time(request.hash, time, offset,
                                                          &keyframe_time)) {
      if (!playing.names_file(request.hash, request.file_name))
        playing.point_at_file(request.file_name, request.hash);
      const int64_t start = offset > kPieceSize ? offset - kPieceSize : offset;
      std::wstring name = request.file_name;
      playing.set_download_position(static_cast<uint64_t>(start), name, kPieceSize);
      dump20("Set Download Position(parse success)|time=%1%|offset=%2%|", time, offset);
      auto answer = std::make_unique<message::get_mp4_download_pos>();
      answer->hash = c->hash;
      answer->file_index = static_cast<int32_t>(c->file_index);
      answer->q_time = c->time;
      answer->serial = c->request_tag;
      answer->key_time = keyframe_time;
      post_answer(kMsgMp4DownloadPos, std::move(answer));
      return 0;
    }
    if (playing.is_new_set_download_position()) return 0;  // a newer seek answers instead
    const ParseFailure failure = diagnose_parse_failure(info);
    if (!failure.head_missing) {
      // Every byte the parser needs is stored and it still refuses the file:
      // asking again would re-parse it every pass for ever. Answer the seek
      // as a failed lookup (no key frame).
      dump20("Set Download Position(parse fail), not an MP4 the parser reads|hash=%1%|time=%2%|"
             "reason=%3%|",
             c->hash.to_hex(), c->time, failure.reason);
      auto answer = std::make_unique<message::get_mp4_download_pos>();
      answer->hash = c->hash;
      answer->file_index = static_cast<int32_t>(c->file_index);
      answer->q_time = c->time;
      answer->serial = c->request_tag;
      answer->key_time = -1;
      post_answer(kMsgMp4DownloadPos, std::move(answer));
      return 0;
    }
    int64_t again = c->time;
    file_system_set_download_position_by_time(c->hash, c->directory, c->mp4_file_name, again,
                                              static_cast<int32_t>(c->file_index),
                                              c->request_tag);
    dump20("Set Download Position(parse fail), ReSet Dowbload Position|time=%1%|offset=%2%|",
           time, offset);
    return 0;
  }
};

} // namespace

std::unique_ptr<CVmFileOp> make_mp4_file_op(int32_t type, Config config) {
  if (type == kOpMp4Parse) return std::make_unique<CVmMp4FileParserOp>(std::move(config));
  if (type == kOpSetPositionByTime)
    return std::make_unique<CVmSetDownloadPositionTime>(std::move(config));
  return nullptr;
}

} // namespace FileSystem
