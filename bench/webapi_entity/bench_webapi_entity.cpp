// What the service layer does with one 1 MB catalogue reply: parse the
// envelope, descramble the payload when it is scrambled, and load it into an
// entity with a list of nested entities (the shape of the episode and
// channel lists). One iteration is one request; the report gives the time
// per request and the reply bytes per second.

#include <benchmark/benchmark.h>

#include "app/Utility/VMEntityBase.h"
#include "app/CommonService/VmpReplyEnvelope.h"
#include "app/Utility/SafeParser.h"
#include "platform/Base64.h"

#include <string>

namespace {

class BenchEpisode : public VMEntityBase {
public:
  VM_ENTITY(BenchEpisode)
  std::optional<std::string> episodeId;
  std::optional<std::string> num;
  std::optional<std::string> name;
  std::optional<std::string> still;
  VMNumber duration;
};

class BenchEpisodes : public VMEntityBase {
public:
  VM_ENTITY(BenchEpisodes)
  std::optional<std::string> media;
  std::optional<std::string> name;
  std::optional<std::string> total;
  VMEntityList<BenchEpisode> episodes;
};

const VMEntityClass& BenchEpisode::entityClass() {
  using T = BenchEpisode;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "BenchEpisode", &VMEntityBase::entityClass(),
      {P::text("episodeId", &T::episodeId, "id"), P::text("num", &T::num), P::text("name", &T::name),
       P::text("still", &T::still), P::number("duration", &T::duration)});
  return c;
}

const VMEntityClass& BenchEpisodes::entityClass() {
  using T = BenchEpisodes;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "BenchEpisodes", &VMEntityBase::entityClass(),
      {P::text("media", &T::media), P::text("name", &T::name), P::text("total", &T::total),
       P::list<BenchEpisode>("episodes", &T::episodes)});
  return c;
}

// A payload of about `bytes` bytes of JSON text.
std::string payloadText(size_t bytes) {
  std::string out = R"({"retcode":"200","retmsg":"ok","media":"7","name":" The Lantern Keeper ","total":"0","episodes":[)";
  for (int i = 0; out.size() < bytes; ++i) {
    if (i) out += ',';
    out += R"({"id":")" + std::to_string(100000 + i) + R"(","num":)" + std::to_string(i) +
           R"(,"name":" Episode )" + std::to_string(i) + R"( ","still":"http://img.vmtestbed.invalid/s/)" +
           std::to_string(i) + R"(.jpg","duration":"2712.5"})";
  }
  return out + "]}";
}

std::string plainReply() { return R"({"encrypt":"0","data":)" + payloadText(1 << 20) + "}"; }

std::string scrambledReply() {
  std::string bytes = payloadText(1 << 20);
  // Scrambled with the inverse of the key ((3, 1), (2, 1)) so that the key descrambles it.
  VmpReplyEnvelope::applyKey(bytes, {1, 255, 254, 3});
  const std::string data =
      "03010201" + platform::foundation::Base64::encode(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  return R"({"encrypt":"1","data":")" + data + "\"}";
}

void run(benchmark::State& state, const std::string& reply) {
  size_t episodes = 0;
  for (auto _ : state) {
    const auto result = VmpReplyEnvelope::read(reply);
    if (result.status != VmpReplyEnvelope::Status::kSuccess) {
      state.SkipWithError("reply did not read");
      return;
    }
    auto entity = std::make_shared<BenchEpisodes>();
    entity->loadFromDic(pf::Value(result.payload));
    episodes = entity->episodes ? entity->episodes->size() : 0;
    benchmark::DoNotOptimize(entity);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
  state.counters["reply_bytes"] = static_cast<double>(reply.size());
  state.counters["episodes"] = static_cast<double>(episodes);
}

void BM_PlainReplyToEntity(benchmark::State& state) { run(state, plainReply()); }
void BM_ScrambledReplyToEntity(benchmark::State& state) { run(state, scrambledReply()); }

void BM_DescrambleOnly(benchmark::State& state) {
  const std::string reply = scrambledReply();
  const auto envelope = SafeParser::JSONObjectWithString(reply);
  const std::string data = (*envelope)["data"].to_string();
  for (auto _ : state) benchmark::DoNotOptimize(VmpReplyEnvelope::descrambleText(data));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

} // namespace

BENCHMARK(BM_PlainReplyToEntity)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrambledReplyToEntity)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DescrambleOnly)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
