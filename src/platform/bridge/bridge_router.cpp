/*
 * Admits one call from the page and hands it to a handler. The admission callback decides the
 * grant, and a call that needs one and has none is refused. An extension call whose extension has
 * no handler is refused as not found. Only then is the input read and moved, with the request's
 * labels, origin, grant and responder, into one CommandCall. A missing native handler, or a
 * handler that answers false, ends in a not-found refusal through the responder the call now
 * holds.
 */
#include "platform/bridge/bridge_router.h"

namespace platform {

void route_call(App& app, const CommandRoutes& routes, CallRequest request, Responder responder) {
  const bridge::CommandName name = bridge::split_command(request.command);
  const AdmissionQuery query{request.command, request.window_label, request.webview_label, request.origin};
  // An empty admission callback grants nothing, so every call for which grant_required holds is
  // refused.
  const std::optional<GrantScopes> grant = routes.admission ? routes.admission(query) : std::nullopt;
  if (bridge::grant_required(name, request.origin) && !grant) {
    responder.reject(bridge::not_allowed_text(request.command));
    return;
  }
  const CommandHandler* handler = nullptr;
  if (name.is_extension) {
    handler = routes.extension ? routes.extension(name.extension) : nullptr;
    // A pointer to an empty std::function also counts as no handler, since calling it would throw.
    if (handler == nullptr || !*handler) {
      responder.reject(bridge::not_found_text(name.name));
      return;
    }
  }
  // Only now, the call admitted, is anything read of what it carries.
  Result<bridge::CallInput> input = request.input ? request.input() : Result<bridge::CallInput>(bridge::CallInput{});
  if (!input) {
    responder.reject(input.error());
    return;
  }
  CommandCall call;
  call.command = std::move(request.command);
  call.extension = name.extension;
  call.name = name.is_extension ? name.name : call.command;
  call.args = std::move(input->arguments.args);
  call.raw_body = std::move(input->arguments.raw_body);
  call.headers = std::move(input->headers);
  call.window_label = std::move(request.window_label);
  call.webview_label = std::move(request.webview_label);
  call.origin = std::move(request.origin);
  call.page_load = request.page_load;
  if (grant) call.scopes = *grant;
  call.responder = std::move(responder);

  if (!name.is_extension) {
    if (!routes.native || !routes.native(app, call)) call.responder.reject(bridge::not_found_text(call.command));
    return;
  }
  if (!(*handler)(app, call)) call.responder.reject(bridge::not_found_text(name.name));
}

}  // namespace platform
