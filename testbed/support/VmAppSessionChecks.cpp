/*
 * Compares pictures and film frames, and reads or changes the application's SQLite database, to
 * check a session's results. decode_frames and shrink_full_screen bring a film and a screenshot to
 * the same small grey layout, which band_difference then compares index by index. The database
 * functions find the file through app_database and open their own connection on each call, so no
 * state is kept between calls. A picture or database that cannot be read shows in the returned
 * value: -1, an empty result or an error text.
 */
#include "testbed/support/VmAppSessionChecks.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "platform/ui/Image.h"

namespace VM {

int changed_pixels(const std::filesystem::path& a_png, const std::filesystem::path& b_png, int x0, int y0, int w,
                   int h) {
  const auto a = platform::ui::Image::load(a_png.string());
  const auto b = platform::ui::Image::load(b_png.string());
  if (!a || !b) return -1;
  int changed = 0;
  // The box is clipped to both pictures, so one reaching past an edge is counted only where they
  // overlap. A 30x30 box fully inside gives at most 10 * 10 = 100.
  for (int y = y0; y < y0 + h && y < a->height() && y < b->height(); y += 3)
    for (int x = x0; x < x0 + w && x < a->width() && x < b->width(); x += 3) {
      const auto p = a->pixel(x, y), q = b->pixel(x, y);
      if (p.r != q.r || p.g != q.g || p.b != q.b) ++changed;
    }
  return changed;
}

std::vector<Frame> decode_frames(const std::filesystem::path& video, double step) {
  char filter[96];
  // fps takes a rate, hence the inverse: a step of 0.5 gives fps=2.
  if (step > 0)
    std::snprintf(filter, sizeof filter, "fps=%g,scale=%d:%d,format=gray", 1 / step, kFrameWidth, kFrameHeight);
  else
    std::snprintf(filter, sizeof filter, "scale=%d:%d,format=gray", kFrameWidth, kFrameHeight);
  const std::string command = "ffmpeg -v error -i '" + video.string() + "' -vf " + filter + " -f rawvideo -";
  std::vector<Frame> frames;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return frames;
  // Raw video has no headers, so each 64 * 36 = 2304 bytes are one frame; a shorter last read is
  // dropped.
  Frame frame(kFrameWidth * kFrameHeight);
  while (std::fread(frame.data(), 1, frame.size(), pipe.get()) == frame.size()) frames.push_back(frame);
  return frames;
}

Frame shrink_full_screen(const platform::ui::Image& shot) {
  // The picture spans the full width and is centred vertically: a 1280x800 shot gives sy = 720 and
  // top = 40, so each output pixel averages a 20x20 block.
  const double sx = shot.width(), sy = sx * 9 / 16, top = (shot.height() - sy) / 2;
  Frame out(kFrameWidth * kFrameHeight);
  for (int y = 0; y < kFrameHeight; ++y)
    for (int x = 0; x < kFrameWidth; ++x) {
      double sum = 0;
      int n = 0;
      for (int py = int(top + y * sy / kFrameHeight); py < int(top + (y + 1) * sy / kFrameHeight); ++py)
        for (int px = int(x * sx / kFrameWidth); px < int((x + 1) * sx / kFrameWidth); ++px) {
          const auto p = shot.pixel(px, py);
          sum += 0.299 * p.r + 0.587 * p.g + 0.114 * p.b;
          ++n;
        }
      // n stays 0 when a block holds no whole pixel, as in a shot narrower than the frame.
      out[y * kFrameWidth + x] = static_cast<unsigned char>(n ? sum / n : 0);
    }
  return out;
}

double band_difference(const Frame& a, const Frame& b) {
  double sad = 0;
  int n = 0;
  // Integer division gives rows 14 to 20 and columns 16 to 47, 224 pixels in all. Both frames must
  // have the full frame size.
  for (int y = kFrameHeight * 2 / 5; y < kFrameHeight * 3 / 5; ++y)
    for (int x = kFrameWidth / 4; x < kFrameWidth * 3 / 4; ++x, ++n)
      sad += std::abs(int(a[y * kFrameWidth + x]) - int(b[y * kFrameWidth + x]));
  return n ? sad / n : 0;
}

std::filesystem::path app_database(const std::filesystem::path& home) {
  std::error_code ec;
  // The error code overloads make a missing home end the search instead of throwing.
  for (std::filesystem::recursive_directory_iterator it(home, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().ends_with(".db.sqlite")) return it->path();
  return {};
}

std::string exec_app_database(const std::filesystem::path& home, const std::string& sql) {
  const auto db = app_database(home);
  if (db.empty()) return "no application database under " + home.string();
  sqlite3* raw = nullptr;
  if (sqlite3_open(db.c_str(), &raw) != SQLITE_OK) {
    // SQLite can hand back a handle even when opening fails, and it must still be closed.
    sqlite3_close(raw);
    return "cannot open " + db.string();
  }
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> handle(raw, sqlite3_close);
  sqlite3_busy_timeout(handle.get(), 2000);
  char* error = nullptr;
  if (sqlite3_exec(handle.get(), sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return {};
  // Copied before sqlite3_free releases SQLite's own text.
  std::string message = error ? error : "failed";
  sqlite3_free(error);
  return message;
}

std::string app_database_time(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

testing::AssertionResult session_ok(const ProcessRun& run) {
  const auto failed = failed_steps(run.output);
  // Both are checked, so a failed step reported in the output counts even with exit status 0.
  if (run.status == 0 && failed.empty()) return testing::AssertionSuccess();
  auto result = testing::AssertionFailure() << "session ended with status " << run.status;
  if (!failed.empty()) result << ", first failed line " << failed.front();
  return result << "\n" << run.output;
}

std::vector<std::vector<std::string>> query_app_database(const std::filesystem::path& home, const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  const auto db = app_database(home);
  sqlite3* raw = nullptr;
  if (db.empty() || sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(raw);
    return rows;
  }
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> handle(raw, sqlite3_close);
  // The application may be writing at the same moment.
  sqlite3_busy_timeout(handle.get(), 2000);
  sqlite3_stmt* raw_stmt = nullptr;
  if (sqlite3_prepare_v2(handle.get(), sql.c_str(), -1, &raw_stmt, nullptr) != SQLITE_OK) return rows;
  // Declared after the connection so that it is finalized first; sqlite3_close refuses to close
  // while a statement is open.
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw_stmt, sqlite3_finalize);
  while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(stmt.get()); ++i) {
      const auto* text = sqlite3_column_text(stmt.get(), i);
      // A NULL column becomes an empty string.
      row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<std::string> query_app_database_lines(const std::filesystem::path& home, const std::string& sql) {
  std::vector<std::string> lines;
  for (const auto& columns : query_app_database(home, sql)) {
    std::string line;
    for (size_t i = 0; i < columns.size(); ++i) line += (i ? "|" : "") + columns[i];
    lines.push_back(std::move(line));
  }
  return lines;
}

} // namespace VM
