// The HTTP engine alone against a loopback server: the round trip of one small
// JSON answer, and a stream of 20,000 server-sent events read piece by piece
// through the engine next to the same stream read by a plain libcurl transfer.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "loopback_server.h"
#include "platform/http/http_engine.h"

namespace {

using namespace std::chrono_literals;
using platform::HttpBodyPiece;
using platform::HttpEngine;
using platform::HttpResponseHead;
using platform::Result;
using testing_http::Connection;
using testing_http::LoopbackServer;
using testing_http::MainQueue;

// Events in each /stream response, also reported as the events counter.
constexpr int kEvents = 20000;

// BENCH_SHORT=1 (the test command's short form): a few rounds, to see that it runs.
benchmark::IterationCount rounds(benchmark::IterationCount full) {
  const char* short_form = std::getenv("BENCH_SHORT");
  // Only the exact value "1" gives the short form (2 rounds); an unset or other value keeps the
  // full count.
  return short_form != nullptr && std::string(short_form) == "1" ? 2 : full;
}

const std::string kSmallJson = R"({"status":"ok","version":"1.0.10","models":[]})";

// Answers every request on a connection (keep-alive): "/small" with a small
// JSON record, "/stream" with the event stream, as fast as the socket takes it.
void serve(Connection& c) {
  for (;;) {
    // An empty head means the client closed the connection, which ends this connection's loop.
    const std::string head = c.read_head();
    if (head.empty()) return;
    // Every head other than "GET /small " gets the event stream, so "/stream" is matched by
    // falling through.
    if (head.starts_with("GET /small ")) {
      c.write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
              std::to_string(kSmallJson.size()) + "\r\n\r\n" + kSmallJson);
      continue;
    }
    // The body is sent chunked because no length is announced; each event becomes one chunk: a hex
    // size line, the event bytes and a CRLF.
    c.write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n");
    std::string batch;
    for (int i = 0; i < kEvents; ++i) {
      std::string event = "data: {\"type\":\"token\",\"content\":\"Wort" + std::to_string(i) +
                          " \",\"prompt_tokens\":12,\"completion_tokens\":" + std::to_string(i) + "}\n\n";
      char size[16];
      // The size is written in hex, so for example an event of 90 bytes gets the line "5a\r\n".
      std::snprintf(size, sizeof size, "%zx\r\n", event.size());
      batch += size + event + "\r\n";
      // Writes are grouped into batches of just over 16 KiB to cut the number of socket writes; a
      // failed write means the client is gone and stops serving.
      if (batch.size() > 16 * 1024) {
        if (!c.write(batch)) return;
        batch.clear();
      }
    }
    // The zero-size chunk ends the chunked body, and it goes out with whatever batch is left.
    batch += "0\r\n\r\n";
    if (!c.write(batch)) return;
  }
}

// Reads the VmRSS line of the Linux process status; stol skips the spaces after the six-character
// prefix and stops at " kB", so the value is in KiB, and 0 if the line is absent.
long rss_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

// Turns the engine's callback API into blocking calls: the engine posts its callbacks to queue,
// and each method pumps the queue until its own callback has fired.
struct EngineClient {
  MainQueue queue;
  HttpEngine engine{queue.poster()};

  Result<HttpResponseHead> send(const std::string& url) {
    platform::HttpRequest request;
    request.url = url;
    request.connect_timeout_ms = 3000;
    const auto id = *engine.create(request);
    std::optional<Result<HttpResponseHead>> head;
    // The callback fills a local by reference, which works only because run_until does not return
    // before head is set.
    engine.send(id, [&](Result<HttpResponseHead> r) { head.emplace(std::move(r)); });
    queue.run_until([&] { return head.has_value(); });
    return std::move(*head);
  }

  // Reads to the end; returns the byte count and records the peak of held bytes.
  std::size_t drain(std::uint64_t body, std::size_t* peak_buffered = nullptr) {
    std::size_t total = 0;
    for (;;) {
      // Sampled before each read, so the peak shows how many bytes the engine holds between pieces
      // handed out.
      if (peak_buffered) *peak_buffered = std::max(*peak_buffered, engine.buffered_bytes());
      std::optional<Result<HttpBodyPiece>> piece;
      engine.read_body(body, [&](Result<HttpBodyPiece> r) { piece.emplace(std::move(r)); });
      queue.run_until([&] { return piece.has_value(); });
      // Stops on an error or on the end piece, returning the bytes counted so far.
      if (!piece->ok() || (*piece)->end) return total;
      total += (*piece)->data.size();
    }
  }
};

void BM_SmallRequestRoundTrip(benchmark::State& state) {
  LoopbackServer server(serve);
  EngineClient client;
  // One latency sample per iteration, in microseconds, for the percentile counters.
  std::vector<double> micros;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    auto head = client.send(server.url("/small"));
    if (!head.ok()) {
      state.SkipWithError(head.error().c_str());
      return;
    }
    // The body is read to its end so the keep-alive connection is free for the next request.
    benchmark::DoNotOptimize(client.drain(head->body));
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count());
  }
  std::sort(micros.begin(), micros.end());
  // Percentiles by index into the sorted samples: with 2,000 rounds the median is element 1,000
  // and p95 is element 1,900; in the short form both read element 1.
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p95_us"] = micros[micros.size() * 95 / 100];
}
BENCHMARK(BM_SmallRequestRoundTrip)->Iterations(rounds(2000))->Unit(benchmark::kMicrosecond);

void BM_EventStreamThroughEngine(benchmark::State& state) {
  LoopbackServer server(serve);
  EngineClient client;
  std::size_t peak = 0, bytes = 0;
  // RSS is sampled once before the streams and again after each stream, so growth is the highest
  // later reading minus this baseline.
  const long rss_before = rss_kib();
  long rss_peak = rss_before;
  for (auto _ : state) {
    auto head = client.send(server.url("/stream"));
    if (!head.ok()) {
      state.SkipWithError(head.error().c_str());
      return;
    }
    // Overwritten on each iteration; every stream carries the same bytes, so the last count stands
    // for all of them.
    bytes = client.drain(head->body, &peak);
    rss_peak = std::max(rss_peak, rss_kib());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  state.counters["events"] = kEvents;
  state.counters["peak_buffered_bytes"] = static_cast<double>(peak);
  state.counters["rss_growth_kib"] = static_cast<double>(rss_peak - rss_before);
}
BENCHMARK(BM_EventStreamThroughEngine)->Unit(benchmark::kMillisecond)->Iterations(rounds(20));

// libcurl write callback; returning anything other than size * count makes libcurl abort the
// transfer, so the full amount is always returned after adding it to the total.
std::size_t count_bytes(char*, std::size_t size, std::size_t count, void* total) {
  *static_cast<std::size_t*>(total) += size * count;
  return size * count;
}

// The reference: one libcurl transfer reading the same stream directly.
void BM_EventStreamDirectCurl(benchmark::State& state) {
  LoopbackServer server(serve);
  CURL* easy = curl_easy_init();
  std::size_t bytes = 0;
  const std::string url = server.url("/stream");
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  // An empty proxy string makes libcurl ignore proxy settings from the environment, so the request
  // goes straight to the loopback server.
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &count_bytes);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &bytes);
  for (auto _ : state) {
    // Reset per transfer because the one easy handle is reused for every iteration.
    bytes = 0;
    if (curl_easy_perform(easy) != CURLE_OK) {
      state.SkipWithError("direct transfer failed");
      // Break rather than return, so the handle is still cleaned up.
      break;
    }
  }
  curl_easy_cleanup(easy);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_EventStreamDirectCurl)->Unit(benchmark::kMillisecond)->Iterations(rounds(20));

}  // namespace
