#include "platform/http/http_engine.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/http/http_headers.h"

namespace platform {

namespace {

constexpr std::string_view kCancelled = "Request cancelled";

std::string unknown_request(std::uint64_t id) {
  return "request " + std::to_string(id) + " is unknown or already used up";
}
std::string unknown_body(std::uint64_t id) {
  return "response body " + std::to_string(id) + " is unknown or already used up";
}

// Small bodies grow as they come; a larger one gets room for a whole piece at
// once, so a stream is not copied again at every doubling.
constexpr std::size_t kSmallBody = std::size_t{64} * 1024;

struct CurlEasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlSlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

void ensure_curl_global() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

bool is_null_body_status(int status) {
  return status == 101 || status == 103 || status == 204 || status == 205 || status == 304;
}

struct Transfer {
  HttpEngine::State* engine = nullptr;
  HttpOwner owner = 0;
  std::uint64_t request_id = 0;
  std::uint64_t body_id = 0;
  HttpRequest request;
  std::optional<HttpCannedResponse> canned;

  // Worker thread only.
  std::unique_ptr<CURL, CurlEasyDeleter> easy;
  std::unique_ptr<curl_slist, CurlSlistDeleter> header_list;
  char error[CURL_ERROR_SIZE] = {};
  ResponseHeadLines head;
  // Tries of the request: curl tries once more on its own when a kept-alive
  // connection closes before anything came back, and more than once when the
  // next kept-alive one does the same; the engine stops it at its second try
  // and makes at most one of its own, on a fresh connection.
  int tries = 0;
  bool try_again = false;
  bool fresh_try = false;

  // Guarded by State::mutex. The body handle is the request's number; the
  // transfer is listed under it as a body from send() on.
  bool sent = false;
  bool head_done = false;
  bool discard_body = false;
  bool cancelled = false;
  bool ended = false;
  bool paused = false;
  std::optional<std::string> body_error;
  std::vector<std::uint8_t> buffer;
  std::function<void(Result<HttpResponseHead>)> on_head;
  std::function<void(Result<HttpBodyPiece>)> on_piece;
};

struct HttpEngine::State {
  enum class Op { Start, Abort, Resume };
  struct Command {
    Op op;
    std::shared_ptr<Transfer> transfer;
  };

  PostToMain post;
  HttpEngineOptions options;
  CURLM* multi = nullptr;
  std::thread worker;

  // What one owner holds, and what it counts against the bounds.
  struct Account {
    std::map<std::uint64_t, std::shared_ptr<Transfer>> requests;
    std::map<std::uint64_t, std::shared_ptr<Transfer>> bodies;
    std::size_t buffered = 0;      // body bytes held by its transfers
    std::size_t unsent = 0;        // requests created and not yet sent or cancelled
    std::size_t unsent_bytes = 0;  // the bytes those hold
  };

  mutable std::mutex mutex;
  std::uint64_t next_id = 1;  // for every owner: a number is never given twice
  std::map<HttpOwner, Account> accounts;
  std::vector<Command> commands;
  bool stopping = false;

  // Worker thread only (count readable anywhere). The multi handle itself is
  // replaced only under the mutex, where other threads wake it up.
  std::map<CURL*, std::shared_ptr<Transfer>> active;
  std::atomic<std::size_t> active_count{0};
  bool connections_kept = false;
  std::chrono::steady_clock::time_point idle_since;

  // Tasks collected under the lock and posted after it is released, so a
  // PostToMain that runs the task at once cannot re-enter the engine locked.
  using Tasks = std::vector<std::function<void()>>;
  void post_all(Tasks& tasks) {
    for (auto& task : tasks) post(std::move(task));
    tasks.clear();
  }

  // Callers hold the mutex.
  void enqueue(Op op, std::shared_ptr<Transfer> transfer) {
    commands.push_back({op, std::move(transfer)});
    curl_multi_wakeup(multi);
  }
  // The account of a live owner; nullptr once it was released (its
  // transfers are all cancelled by then).
  Account* account_of(HttpOwner owner) {
    const auto found = accounts.find(owner);
    return found == accounts.end() ? nullptr : &found->second;
  }
  std::vector<std::uint8_t> take_buffer(Transfer& t) {
    if (Account* account = account_of(t.owner)) account->buffered -= t.buffer.size();
    std::vector<std::uint8_t> out = std::move(t.buffer);
    t.buffer = {};
    return out;
  }
  std::optional<std::string> refusal(const Account& account) const;
  std::optional<std::string> creation_refusal(const Account& account) const;
  void forget_unsent(Account& account, Transfer& t);
  Result<std::uint64_t> add_unsent(std::shared_ptr<Transfer> transfer);
  void cancel_transfer(Transfer& t, Tasks& tasks);
  // The transfer listed under `id` in one of an account's maps, or nullptr.
  using Listing = std::map<std::uint64_t, std::shared_ptr<Transfer>> Account::*;
  static std::shared_ptr<Transfer>* listed(Account* account, Listing listing, std::uint64_t id) {
    if (account == nullptr) return nullptr;
    auto found = (account->*listing).find(id);
    return found == (account->*listing).end() ? nullptr : &found->second;
  }
  void erase_body(const Transfer& t) {
    if (Account* account = account_of(t.owner)) account->bodies.erase(t.body_id);
  }
  bool try_fresh(Transfer& t, CURLcode code);
  void deliver(Transfer& t, const std::shared_ptr<Transfer>& owner, Tasks& tasks);
  void fail_waiting(Transfer& t, const std::string& text, Tasks& tasks);

  void run();
  void flush_pieces();
  int close_idle_connections();
  void start(const std::shared_ptr<Transfer>& transfer);
  void finish(CURL* easy, CURLcode code);
  void drop(CURL* easy);
  void head_complete(Transfer& transfer);
  std::size_t body_data(Transfer& transfer, const char* data, std::size_t size);

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user);
  static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user);
  static int on_prerequest(void* user, char*, char*, int, int);
};

namespace {

std::string transfer_error(const Transfer& transfer, CURLcode code) {
  return transfer.error[0] != '\0' ? std::string(transfer.error) : std::string(curl_easy_strerror(code));
}

template <class T>
std::function<void()> answer(std::function<void(Result<T>)> done, Result<T> result) {
  return [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); };
}

}  // namespace

void HttpEngine::State::run() {
  for (;;) {
    std::vector<Command> batch;
    {
      std::lock_guard lock(mutex);
      if (stopping) break;
      batch.swap(commands);
    }
    for (auto& command : batch) {
      switch (command.op) {
        case Op::Start: start(command.transfer); break;
        case Op::Abort:
          if (command.transfer->easy) drop(command.transfer->easy.get());
          break;
        case Op::Resume:
          // curl may call the write callback from inside curl_easy_pause, so
          // this runs unlocked.
          if (command.transfer->easy) curl_easy_pause(command.transfer->easy.get(), CURLPAUSE_CONT);
          break;
      }
    }
    int running = 0;
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
    }
    // After the whole round: a waiting reader gets everything that came in
    // it, and the end with it when the transfer finished in the same round.
    flush_pieces();
    curl_multi_poll(multi, nullptr, 0, close_idle_connections(), nullptr);
  }
  while (!active.empty()) drop(active.begin()->first);
}

void HttpEngine::State::flush_pieces() {
  Tasks tasks;
  {
    std::lock_guard lock(mutex);
    for (const auto& [easy, transfer] : active) {
      if (transfer->on_piece && !transfer->buffer.empty()) deliver(*transfer, transfer, tasks);
    }
  }
  post_all(tasks);
}

// Closes the kept-alive connections once nothing has run for a while; answers
// how long the worker may sleep. Every command wakes it, and curl cuts the
// wait short for its own timers, so an idle engine sleeps until it has
// something to do.
int HttpEngine::State::close_idle_connections() {
  constexpr int kUntilWoken = 24 * 60 * 60 * 1000;
  if (!active.empty() || !connections_kept) return kUntilWoken;
  const auto idle = std::chrono::steady_clock::now() - idle_since;
  const auto limit = std::chrono::milliseconds(options.idle_close_ms);
  if (idle < limit) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - idle).count();
    return static_cast<int>(std::clamp<long long>(left, 1, kUntilWoken));
  }
  std::lock_guard lock(mutex);
  curl_multi_cleanup(multi);
  multi = curl_multi_init();
  connections_kept = false;
  return kUntilWoken;
}

void HttpEngine::State::start(const std::shared_ptr<Transfer>& transfer) {
  {
    std::lock_guard lock(mutex);
    if (transfer->cancelled) return;
  }
  Transfer& t = *transfer;
  const HttpRequest& request = t.request;
  t.easy.reset(curl_easy_init());
  CURL* easy = t.easy.get();
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  // The address is already in its parsed, serialised form: curl must send its
  // path exactly so (no dot-segment squashing of its own).
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.error);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &State::on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &State::on_write);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &State::on_prerequest);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &t);
  // A connection idle longer than the engine keeps one is not reused either.
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, std::max<long>(1, options.idle_close_ms / 1000));
  // curl always applies a connect limit (300 s when given none); the largest
  // value it takes stands for "none" when the page sets no time-out.
  const long connect_ms = request.connect_timeout_ms ? static_cast<long>(*request.connect_timeout_ms) : INT_MAX;
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connect_ms);

  if (request.method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // curl sends a request again on a new connection when a kept-alive one
    // closes before any answer; a request that changes something (a build, an
    // install, a save) must never run twice, so it gets a connection of its own.
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  }
  const bool sends_body =
      request.body.has_value() || request.method == "POST" || request.method == "PUT" || request.method == "PATCH";
  if (sends_body) {
    static const std::uint8_t kEmpty = 0;
    const auto* data = request.body && !request.body->empty() ? request.body->data() : &kEmpty;
    const auto size = request.body ? request.body->size() : 0;
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    // Sent from where it lies: the transfer keeps the body as long as its
    // handle, so a large body is never held twice.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, data);
  }

  curl_slist* list = nullptr;
  auto append = [&list](const std::string& line) {
    if (curl_slist* next = curl_slist_append(list, line.c_str())) list = next;
  };
  for (const auto& [name, value] : request.headers) {
    // "Name;" is curl's spelling of a header with an empty value.
    std::string line = name;
    line += value.empty() ? ";" : ": ";
    line += value;
    append(line);
  }
  // curl would otherwise add a form content type to bodies and an
  // "Expect: 100-continue" round trip to larger ones.
  if (sends_body && !has_header(request.headers, "Content-Type")) append("Content-Type:");
  if (!has_header(request.headers, "Expect")) append("Expect:");
  t.header_list.reset(list);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);

  active.emplace(easy, transfer);
  active_count = active.size();
  connections_kept = true;
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) finish(easy, CURLE_FAILED_INIT);
}

void HttpEngine::State::drop(CURL* easy) {
  auto found = active.find(easy);
  if (found == active.end()) return;
  std::shared_ptr<Transfer> transfer = std::move(found->second);
  active.erase(found);
  active_count = active.size();
  if (active.empty()) idle_since = std::chrono::steady_clock::now();
  curl_multi_remove_handle(multi, easy);
  transfer->easy.reset();
  transfer->header_list.reset();
}

int HttpEngine::State::on_prerequest(void* user, char*, char*, int, int) {
  auto& t = *static_cast<Transfer*>(user);
  if (++t.tries == 1) return CURL_PREREQFUNC_OK;
  t.try_again = true;
  return CURL_PREREQFUNC_ABORT;
}

// A GET or HEAD whose kept-alive connection closed before anything came back
// goes out once more, on a connection of its own; nothing else is ever sent
// again. True when that try has started.
bool HttpEngine::State::try_fresh(Transfer& t, CURLcode code) {
  if (code != CURLE_ABORTED_BY_CALLBACK || !t.try_again) return false;
  const bool safe = t.request.method == "GET" || t.request.method == "HEAD";
  {
    std::lock_guard lock(mutex);
    if (t.cancelled || t.head_done || !safe || t.fresh_try) return false;
  }
  CURL* easy = t.easy.get();
  curl_multi_remove_handle(multi, easy);
  t.fresh_try = true;
  t.try_again = false;
  t.tries = 0;
  t.error[0] = '\0';
  t.head = {};
  curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  return curl_multi_add_handle(multi, easy) == CURLM_OK;
}

void HttpEngine::State::finish(CURL* easy, CURLcode code) {
  auto found = active.find(easy);
  if (found == active.end()) return;
  Transfer& t = *found->second;
  if (try_fresh(t, code)) return;
  Tasks tasks;
  {
    std::lock_guard lock(mutex);
    Account* account = account_of(t.owner);
    if (!t.cancelled && account != nullptr) {
      if (!t.head_done) {
        account->requests.erase(t.request_id);
        account->bodies.erase(t.body_id);
        // Only the connect phase has a limit, so a time-out before the head is that one.
        const std::string detail =
            code == CURLE_OK || t.try_again ? "no response head received"
            : code == CURLE_OPERATION_TIMEDOUT && t.request.connect_timeout_ms
                ? "connect timed out after " + std::to_string(*t.request.connect_timeout_ms) + " ms"
                : transfer_error(t, code);
        fail_waiting(t, "error sending request for url (" + t.request.url + "): " + detail, tasks);
      } else {
        t.ended = true;
        if (code != CURLE_OK) t.body_error = "error reading a body from connection: " + transfer_error(t, code);
        if (t.on_piece) deliver(t, found->second, tasks);
      }
    }
  }
  drop(easy);
  post_all(tasks);
}

void HttpEngine::State::head_complete(Transfer& t) {
  Tasks tasks;
  {
    std::lock_guard lock(mutex);
    Account* account = account_of(t.owner);
    if (t.cancelled || account == nullptr) return;
    auto found = account->requests.find(t.request_id);
    if (found == account->requests.end()) return;
    t.head_done = true;
    t.discard_body = is_null_body_status(t.head.status);
    account->requests.erase(found);
    // Redirects are not followed, so the final address is the one we sent.
    HttpResponseHead head{t.head.status, t.head.status_text, t.request.url, std::move(t.head.headers), t.body_id};
    if (t.on_head) {
      tasks.push_back(answer<HttpResponseHead>(std::move(t.on_head), std::move(head)));
      t.on_head = nullptr;
    }
  }
  post_all(tasks);
}

std::size_t HttpEngine::State::on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (read_head_line(t.head, std::string_view(data, length))) t.engine->head_complete(t);
  return length;
}

std::size_t HttpEngine::State::on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  return t.engine->body_data(t, data, size * count);
}

std::size_t HttpEngine::State::body_data(Transfer& t, const char* data, std::size_t size) {
  {
    std::lock_guard lock(mutex);
    Account* account = account_of(t.owner);
    if (t.cancelled || account == nullptr) return 0;  // aborts the transfer
    if (t.discard_body || size == 0) return size;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    const std::size_t held = t.buffer.size() + size;
    if (!t.buffer.empty() && held > options.body_buffer_limit) {
      // Nobody reads fast enough: stop receiving until read_body drains us.
      t.paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (held > t.buffer.capacity()) {
      t.buffer.reserve(held <= kSmallBody ? std::max(2 * held, std::size_t{4096})
                                          : std::max(held, options.body_buffer_limit));
    }
    t.buffer.insert(t.buffer.end(), bytes, bytes + size);
    account->buffered += size;
  }
  return size;
}

namespace {

// What a request not yet sent holds: its body, or a canned answer's.
std::size_t unsent_size(const Transfer& t) {
  if (t.canned) return t.canned->body.size();
  return t.request.body ? t.request.body->size() : 0;
}

}  // namespace

// Requests created and never sent hold their bodies: capped like the
// unread bodies, so a page that only creates cannot pile up memory.
std::optional<std::string> HttpEngine::State::creation_refusal(const Account& account) const {
  if (account.unsent >= options.max_unsent_requests) {
    return "too many HTTP requests were created and not sent (" + std::to_string(account.unsent) +
           "); send or cancel them before creating more";
  }
  if (account.unsent_bytes >= options.max_unsent_bytes) {
    return "HTTP requests created and not sent hold too many bytes (" + std::to_string(account.unsent_bytes) +
           "); send or cancel them before creating more";
  }
  return refusal(account);
}

Result<std::uint64_t> HttpEngine::State::add_unsent(std::shared_ptr<Transfer> transfer) {
  std::lock_guard lock(mutex);
  Account& account = accounts[transfer->owner];
  if (auto refused = creation_refusal(account)) return fail(std::move(*refused));
  ++account.unsent;
  account.unsent_bytes += unsent_size(*transfer);
  transfer->request_id = next_id++;
  account.requests.emplace(transfer->request_id, transfer);
  return transfer->request_id;
}

void HttpEngine::State::forget_unsent(Account& account, Transfer& t) {
  if (t.sent) return;
  --account.unsent;
  account.unsent_bytes -= unsent_size(t);
}

std::optional<std::string> HttpEngine::State::refusal(const Account& account) const {
  if (account.bodies.size() >= options.max_open_bodies) {
    return "too many HTTP response bodies are still unread (" + std::to_string(account.bodies.size()) +
           "); read or cancel them before sending more requests";
  }
  if (account.buffered >= options.max_buffered_bytes) {
    return "unread HTTP response bodies hold too many bytes (" + std::to_string(account.buffered) +
           "); read or cancel them before sending more requests";
  }
  return std::nullopt;
}

// Marks a transfer cancelled and lets go of what it holds: its waiting
// callbacks fail, its bytes are dropped, and the worker aborts it. The
// caller has taken it out of its owner's maps.
void HttpEngine::State::cancel_transfer(Transfer& t, Tasks& tasks) {
  if (t.cancelled) return;
  if (Account* account = account_of(t.owner)) forget_unsent(*account, t);
  t.cancelled = true;
  take_buffer(t);
  fail_waiting(t, std::string(kCancelled), tasks);
}

// Answers the waiting read with what there is: the held bytes (with the end,
// when the transfer finished cleanly), or the end or failure alone. Nothing
// when there is neither. `owner` keeps t alive while its body entry goes.
void HttpEngine::State::deliver(Transfer& t, const std::shared_ptr<Transfer>& owner, Tasks& tasks) {
  Result<HttpBodyPiece> piece = HttpBodyPiece{};
  if (!t.buffer.empty()) {
    // Failed transfers hand on their bytes first and the failure on the next read.
    const bool end = t.ended && !t.body_error;
    piece = HttpBodyPiece{take_buffer(t), end};
    if (end) erase_body(t);
    if (t.paused) {
      t.paused = false;
      enqueue(Op::Resume, owner);
    }
  } else if (t.ended) {
    piece = t.body_error ? Result<HttpBodyPiece>(fail(*t.body_error)) : Result<HttpBodyPiece>(HttpBodyPiece{{}, true});
    erase_body(t);
  } else {
    return;
  }
  tasks.push_back(answer(std::move(t.on_piece), std::move(piece)));
  t.on_piece = nullptr;
}

// A head that will not come: its wait and a read asked with the send both fail.
void HttpEngine::State::fail_waiting(Transfer& t, const std::string& text, Tasks& tasks) {
  if (t.on_head) tasks.push_back(answer<HttpResponseHead>(std::move(t.on_head), fail(text)));
  if (t.on_piece) tasks.push_back(answer<HttpBodyPiece>(std::move(t.on_piece), fail(text)));
  t.on_head = nullptr;
  t.on_piece = nullptr;
}

HttpEngine::HttpEngine(PostToMain post, HttpEngineOptions options) : state_(std::make_shared<State>()) {
  ensure_curl_global();
  state_->post = std::move(post);
  state_->options = options;
  state_->multi = curl_multi_init();
  state_->worker = std::thread([state = state_.get()] { state->run(); });
}

HttpEngine::~HttpEngine() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    curl_multi_wakeup(state_->multi);
  }
  state_->worker.join();
  curl_multi_cleanup(state_->multi);
}

Result<std::uint64_t> HttpEngine::create(HttpRequest request, HttpOwner owner) {
  if (auto checked = check_request(request); !checked) return Error{checked.error()};
  auto transfer = std::make_shared<Transfer>();
  transfer->engine = state_.get();
  transfer->owner = owner;
  transfer->request = std::move(request);
  return state_->add_unsent(std::move(transfer));
}

Result<std::uint64_t> HttpEngine::create_canned(HttpCannedResponse response, HttpOwner owner) {
  auto transfer = std::make_shared<Transfer>();
  transfer->engine = state_.get();
  transfer->owner = owner;
  transfer->canned = std::move(response);
  return state_->add_unsent(std::move(transfer));
}

void HttpEngine::send(std::uint64_t request, std::function<void(Result<HttpResponseHead>)> done, HttpOwner owner) {
  State& s = *state_;
  State::Tasks tasks;
  {
    std::lock_guard lock(s.mutex);
    State::Account* account = s.account_of(owner);
    std::shared_ptr<Transfer>* listed = s.listed(account, &State::Account::requests, request);
    if (listed == nullptr) {
      tasks.push_back(answer<HttpResponseHead>(std::move(done), fail(unknown_request(request))));
    } else if ((*listed)->sent) {
      tasks.push_back(
          answer<HttpResponseHead>(std::move(done), fail("request " + std::to_string(request) + " was already sent")));
    } else if (auto refused = s.refusal(*account)) {
      tasks.push_back(answer<HttpResponseHead>(std::move(done), fail(std::move(*refused))));
    } else if (Transfer& t = **listed; t.canned) {
      s.forget_unsent(*account, t);
      t.sent = t.head_done = t.ended = true;
      t.body_id = request;
      t.buffer = std::move(t.canned->body);
      account->buffered += t.buffer.size();
      HttpResponseHead head{t.canned->status, std::move(t.canned->status_text), std::move(t.canned->url),
                            std::move(t.canned->headers), t.body_id};
      t.canned.reset();
      account->bodies.emplace(t.body_id, std::move(*listed));
      account->requests.erase(request);
      tasks.push_back(answer<HttpResponseHead>(std::move(done), std::move(head)));
    } else {
      s.forget_unsent(*account, t);
      t.sent = true;
      t.body_id = request;
      t.on_head = std::move(done);
      account->bodies.emplace(t.body_id, *listed);
      s.enqueue(State::Op::Start, *listed);
    }
  }
  s.post_all(tasks);
}

void HttpEngine::read_body(std::uint64_t body, std::function<void(Result<HttpBodyPiece>)> done, HttpOwner owner) {
  State& s = *state_;
  State::Tasks tasks;
  {
    std::lock_guard lock(s.mutex);
    std::shared_ptr<Transfer>* listed = s.listed(s.account_of(owner), &State::Account::bodies, body);
    if (listed == nullptr) {
      tasks.push_back(answer<HttpBodyPiece>(std::move(done), fail(unknown_body(body))));
    } else if (Transfer& t = **listed; t.on_piece) {
      tasks.push_back(answer<HttpBodyPiece>(
          std::move(done), fail("a read of response body " + std::to_string(body) + " is already pending")));
    } else {
      // Answered now when there is something to hand on; otherwise it waits
      // for the worker (or for the head, when asked right after send()).
      t.on_piece = std::move(done);
      const std::shared_ptr<Transfer> kept = *listed;
      s.deliver(t, kept, tasks);
    }
  }
  s.post_all(tasks);
}

Result<void> HttpEngine::cancel(std::uint64_t request, HttpOwner owner) {
  State& s = *state_;
  State::Tasks tasks;
  {
    std::lock_guard lock(s.mutex);
    State::Account* account = s.account_of(owner);
    std::shared_ptr<Transfer>* listed = s.listed(account, &State::Account::requests, request);
    if (listed == nullptr) return fail(unknown_request(request));
    std::shared_ptr<Transfer> transfer = std::move(*listed);
    account->requests.erase(request);
    if (transfer->sent) account->bodies.erase(transfer->body_id);
    s.cancel_transfer(*transfer, tasks);
    if (transfer->sent) s.enqueue(State::Op::Abort, std::move(transfer));
  }
  s.post_all(tasks);
  return {};
}

Result<void> HttpEngine::cancel_body(std::uint64_t body, HttpOwner owner) {
  State& s = *state_;
  State::Tasks tasks;
  {
    std::lock_guard lock(s.mutex);
    State::Account* account = s.account_of(owner);
    std::shared_ptr<Transfer>* listed = s.listed(account, &State::Account::bodies, body);
    if (listed == nullptr) return fail(unknown_body(body));
    std::shared_ptr<Transfer> transfer = std::move(*listed);
    account->bodies.erase(body);
    // Before the head has come this drops the whole request.
    if (!transfer->head_done) account->requests.erase(transfer->request_id);
    s.cancel_transfer(*transfer, tasks);
    if (!transfer->ended) s.enqueue(State::Op::Abort, std::move(transfer));
  }
  s.post_all(tasks);
  return {};
}

void HttpEngine::release(HttpOwner owner) {
  State& s = *state_;
  State::Tasks tasks;
  {
    std::lock_guard lock(s.mutex);
    auto found = s.accounts.find(owner);
    if (found == s.accounts.end()) return;
    // A transfer sent and still waiting for its head is listed twice.
    std::map<std::uint64_t, std::shared_ptr<Transfer>> held = std::move(found->second.requests);
    held.merge(found->second.bodies);
    for (auto& [id, transfer] : held) s.cancel_transfer(*transfer, tasks);
    s.accounts.erase(found);
    for (auto& [id, transfer] : held) {
      if (transfer->sent && !transfer->ended) s.enqueue(State::Op::Abort, std::move(transfer));
    }
  }
  s.post_all(tasks);
}

std::size_t HttpEngine::open_handles() const {
  std::lock_guard lock(state_->mutex);
  std::size_t handles = state_->active_count.load();
  for (const auto& [owner, account] : state_->accounts) handles += account.requests.size() + account.bodies.size();
  return handles;
}

std::size_t HttpEngine::buffered_bytes() const {
  std::lock_guard lock(state_->mutex);
  std::size_t bytes = 0;
  for (const auto& [owner, account] : state_->accounts) bytes += account.buffered;
  return bytes;
}

}  // namespace platform
