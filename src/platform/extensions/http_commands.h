#pragma once
// The HTTP bridge's five commands ("plugin:http|fetch", "fetch_send",
// "fetch_read_body", "fetch_cancel", "fetch_cancel_body") over the HTTP engine.
// Independent of GTK: answers go back through the given PostToMain. Every
// handle belongs to the page load of the call that made it.

#include "platform/bridge/bridge.h"
#include "platform/http/http_engine.h"

namespace platform {

class HttpCommands {
 public:
  explicit HttpCommands(PostToMain post, HttpEngineOptions options = {});

  // False for a command the HTTP extension does not have.
  bool handle(CommandCall& call);
  // The page load is over: its requests and bodies are cancelled and freed.
  void release(std::uint64_t page_load) { engine_.release(page_load); }

  const HttpEngine& engine() const { return engine_; }

 private:
  void fetch(CommandCall& call);
  void fetch_send(CommandCall& call);
  void fetch_read_body(CommandCall& call);
  void fetch_cancel(CommandCall& call);
  void fetch_cancel_body(CommandCall& call);

  HttpEngine engine_;
};

}  // namespace platform
