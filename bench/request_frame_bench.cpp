// Cost of the frame around every request: line parsing with the nesting
// guard, and building the reply.
#include <benchmark/benchmark.h>

#include <string>

#include "main/frame/request_line.h"
#include "main/frame/serve_loop.h"

namespace {

const std::string TYPICAL = R"({"cmd":"press","id":17,"pid":812,"element":12,"observationId":5})";

void BM_ParseTypicalRequest(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tamsel::parseRequest(TYPICAL));
}
BENCHMARK(BM_ParseTypicalRequest);

void BM_AnswerTypicalRequest(benchmark::State& state) {
  tamsel::Json request = tamsel::Json::parse(TYPICAL);
  auto handler = [](const tamsel::Json&) { return tamsel::Json{{"action", "AXPress"}}; };
  for (auto _ : state) benchmark::DoNotOptimize(tamsel::answer(request, handler).dump());
}
BENCHMARK(BM_AnswerTypicalRequest);

// A request carrying a large text, as "setText" or "type" may.
void BM_ParseLargeRequest(benchmark::State& state) {
  std::string line = R"({"cmd":"type","id":1,"text":")" + std::string(state.range(0), 'a') + "\"}";
  for (auto _ : state) benchmark::DoNotOptimize(tamsel::parseRequest(line));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(line.size()));
}
BENCHMARK(BM_ParseLargeRequest)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

// The refusal of a hostile line: the guard alone decides.
void BM_RefuseDeepLine(benchmark::State& state) {
  std::string line(1000000, '[');
  for (auto _ : state) benchmark::DoNotOptimize(tamsel::parseRequest(line));
}
BENCHMARK(BM_RefuseDeepLine)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
