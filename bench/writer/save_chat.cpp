// Saving a chat whose answer is 1 MB long: the native part of the writer's
// call (reading the script message as the page posts it, the scope test and
// the write) against a plain write + fsync + close of the same bytes into a
// fresh file, interleaved, in the same run. The message is built by the
// page's conversion (one character per byte) in a script context of its
// own, so no display is needed. The save makes a new file (an export), or
// replaces an existing one ("replace", its mode and extended attributes
// carried over), or writes one with a second name where it is ("in-place").
//   bench_writer_save_chat [answer bytes] [runs] [new|replace|in-place]

#include <fcntl.h>
#include <jsc/jsc.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/bridge/bridge_protocol.h"
#include "platform/desktop/gobject_ptr.h"
#include "platform/desktop/message_envelope.h"
#include "platform/extensions/text_file_writer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A chat in Markdown as the page exports it: a question and one long answer
// of German prose with umlauts and code, as its UTF-8 bytes.
std::vector<std::uint8_t> chat_markdown(std::size_t answer_bytes) {
  static const char* const kWords[] = {"Prüfung", "der",      "Änderung", "läuft",   "über",  "alle",
                                       "Dateien", "`x = 1;`", "und",      "größere", "Blöcke"};
  std::string answer;
  for (std::size_t i = 0; answer.size() < answer_bytes; ++i) {
    answer += kWords[i % std::size(kWords)];
    answer += i % 17 == 16 ? ".\n\n" : " ";
  }
  const std::string markdown = "# Chat\n\n## Du\n\nBitte prüfe den Code.\n\n## Assistent\n\n" + answer + "\n";
  return {markdown.begin(), markdown.end()};
}

// The message the page posts for the write: its raw bytes travel as a string
// of one character (U+0000 to U+00FF) per byte, made as the page makes it
// (String.fromCharCode over pieces of the bytes) and flat, as the copy the
// message channel hands over is.
platform::GObjectPtr<JSCValue> page_message(JSCContext* js, const std::vector<std::uint8_t>& bytes,
                                            const std::string& path) {
  auto buffer = platform::GObjectPtr<JSCValue>::adopt(
      jsc_value_new_array_buffer(js, const_cast<std::uint8_t*>(bytes.data()), bytes.size(), nullptr, nullptr));
  auto path_value = platform::GObjectPtr<JSCValue>::adopt(jsc_value_new_string(js, path.c_str()));
  auto build = platform::GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(js, R"((buffer, path) => {
      const bytes = new Uint8Array(buffer);
      let text = "";
      for (let i = 0; i < bytes.length; i += 8192) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
      if (text.indexOf("\u0100") !== -1) throw new Error("not one character per byte");
      return { cmd: "plugin:fs|write_text_file", key: "0123456789abcdef0123456789abcdef",
               headers: { path: encodeURIComponent(path), options: "{}" }, bytes: text };
    })",
                                                                          -1));
  JSCValue* arguments[] = {buffer.get(), path_value.get()};
  auto message = platform::GObjectPtr<JSCValue>::adopt(jsc_value_function_callv(build.get(), 2, arguments));
  if (!message || !jsc_value_is_object(message.get())) std::abort();
  return message;
}

// The bench's main loop: the writer's answer comes back through it.
class MainLoop {
 public:
  platform::PostToMain poster() {
    return [this](std::function<void()> task) {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      ready_.notify_one();
    };
  }
  void run_until(const bool& done) {
    while (!done) {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return !tasks_.empty(); });
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
};

// The native part as the program runs it, from the message in hand to the
// answer on the main loop.
double native_save(JSCValue* message, platform::FsCommands& writer, MainLoop& loop) {
  const auto start = Clock::now();
  auto parsed = platform::bridge::read_message_envelope(message);
  if (!parsed || !parsed->arguments) std::abort();
  platform::CommandCall call;
  call.command = parsed->command;
  call.extension = "fs";
  call.name = "write_text_file";
  call.raw_body = std::move(parsed->arguments->raw_body);
  call.headers = std::move(parsed->headers);
  bool answered = false;
  call.responder = platform::Responder(
      [&](platform::Answer answer) {
        if (std::holds_alternative<platform::Error>(answer)) {
          std::fprintf(stderr, "%s\n", std::get<platform::Error>(answer).text.c_str());
          std::abort();
        }
        answered = true;
      },
      call.command);
  writer.handle(call);
  loop.run_until(answered);
  return ms_since(start);
}

double plain_save(const std::vector<std::uint8_t>& bytes, const fs::path& path) {
  const auto start = Clock::now();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) std::abort();
  return ms_since(start);
}

// The file a save finds: none, a file of the previous chat with an extended
// attribute, or such a file with a second name.
void prepare_target(const fs::path& target, const std::string& kind, const std::vector<std::uint8_t>& bytes) {
  if (kind == "new") return;
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size() / 2) < 0) std::abort();
  ::fsetxattr(fd, "user.origin", "chat", 4, 0);
  if (::fsync(fd) != 0 || ::close(fd) != 0) std::abort();
  if (kind == "in-place") fs::create_hard_link(target, target.string() + ".link");
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t answer_bytes = argc > 1 ? std::stoul(argv[1]) : 1000 * 1000;
  const int runs = argc > 2 ? std::stoi(argv[2]) : 21;
  const std::string kind = argc > 3 ? argv[3] : "new";
  if (kind != "new" && kind != "replace" && kind != "in-place") {
    std::fprintf(stderr, "unknown kind of save: %s (new, replace or in-place)\n", kind.c_str());
    return 2;
  }
  char folder_template[] = "/tmp/bench-writer-XXXXXX";
  const fs::path folder = ::mkdtemp(folder_template);

  auto js = platform::GObjectPtr<JSCContext>::adopt(jsc_context_new());
  const std::vector<std::uint8_t> bytes = chat_markdown(answer_bytes);
  const std::size_t size = bytes.size();

  auto scope = std::make_shared<platform::FsScope>();
  scope->allow_path(folder.string(), true);
  MainLoop loop;
  platform::FsCommands writer(scope, std::make_shared<platform::AsyncRuntime>(), loop.poster());

  std::vector<double> native, plain;
  // The reference writes a new file each time.
  for (int run = 0; run < runs; ++run) {
    const fs::path target = folder / ("chat-" + std::to_string(run) + ".md");
    const fs::path reference = folder / ("reference-" + std::to_string(run) + ".md");
    prepare_target(target, kind, bytes);
    auto message = page_message(js.get(), bytes, target.string());
    native.push_back(native_save(message.get(), writer, loop));
    plain.push_back(plain_save(bytes, reference));
    fs::remove(target);
    fs::remove(target.string() + ".link");
    fs::remove(reference);
  }
  const double n = median(native), p = median(plain);
  std::printf("chat of %zu bytes (%s), median of %d runs: writer %.2f ms, plain fsync'd write %.2f ms, ratio %.2f\n",
              size, kind.c_str(), runs, n, p, n / p);
  fs::remove_all(folder);
  return 0;
}
